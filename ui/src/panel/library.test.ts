import { describe, expect, it } from 'vitest';
import type { Artwork } from '../account/api';
import type { TakeEntry } from '../shell/contract';
import { matchesSearch, recentOrder } from './library';

const artwork = (id: string, title: string, createdAt: string, recorded: string[] = []): Artwork => ({
  id,
  slug: id,
  title,
  published: false,
  imagePath: null,
  createdAt,
  segments: recorded.map((recordedAt) => ({ source: 'segment-1.mp4', recordedAt, seconds: 10 })),
});
const take = (artworkId: string, recordedAt: string): TakeEntry => ({
  artworkId,
  path: `/v/${artworkId}/${Date.parse(recordedAt)}.mp4`,
  recordedAt: Date.parse(recordedAt),
  seconds: 10,
  sealed: true,
  integrity: 'ok',
  aiUse: 'clear',
  recovered: false,
});

describe('the library', () => {
  it('orders by the later of the last clip and the creation, ties by title', () => {
    const artworks = [
      artwork('a', 'Beta', '2026-01-01T00:00:00Z'),
      artwork('b', 'Alpha', '2026-01-01T00:00:00Z'),
      artwork('c', 'Old but worked on', '2025-01-01T00:00:00Z', ['2026-03-01T00:00:00Z']),
      artwork('d', 'Local take', '2025-01-01T00:00:00Z'),
      artwork('e', 'Unparsable', 'not a date'),
    ];
    const takes = [take('d', '2026-02-01T00:00:00Z')];
    expect(recentOrder(artworks, takes).map((a) => a.id)).toEqual(['c', 'd', 'b', 'a', 'e']);
  });

  it.each([
    ['  harb ', true],
    ['HARBOUR', true],
    ['', true],
    ['market', false],
  ])('search %j finds "Morning Harbour": %s', (search, found) => {
    expect(matchesSearch(artwork('x', 'Morning Harbour', ''), search)).toBe(found);
  });
});

describe('recent order from the clip lists', () => {
  it('takes the later of the last clip and the creation; ties by title', () => {
    const artworks = [
      artwork('a', 'Beta', '2026-01-01T00:00:00Z'),
      artwork('b', 'Alpha', '2026-01-01T00:00:00Z'),
      artwork('c', 'Worked on', '2025-01-01T00:00:00Z'),
      artwork('d', 'Bad date', 'yesterday'),
    ];
    const last: Record<string, number> = { c: Date.parse('2026-02-01T00:00:00Z') };
    expect(recentOrder(artworks, [], (entry) => last[entry.id] ?? 0).map((entry) => entry.id)).toEqual([
      'c',
      'b',
      'a',
      'd',
    ]);
  });
});
