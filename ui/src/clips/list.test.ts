import { describe, expect, it } from 'vitest';
import type { Segment } from '../account/api';
import type { TakeEntry } from '../shell/contract';
import { buildClipList, segmentIdOf, takeName } from './list';

const ID = '1b4e28ba-2fa1-41d2-883f-0016d3cca427';
const ID2 = '6fa459ea-ee8a-4ca4-894e-db77e160355e';
const segment = (source: string, recordedAt: string, seconds = 30): Segment => ({ source, recordedAt, seconds });
const take = (name: string, recordedAt: number, extra: Partial<TakeEntry> = {}): TakeEntry => ({
  artworkId: 'a',
  path: `/home/me/Videos/Brivon/a/${name}`,
  recordedAt,
  seconds: 12,
  sealed: true,
  integrity: 'ok',
  aiUse: 'clear',
  recovered: false,
  ...extra,
});
const T = (iso: string) => Date.parse(iso);

describe('segment ids and take names', () => {
  it.each([
    [`segment-${ID}.mp4`, ID],
    [`SEGMENT-${ID.toUpperCase()}.MP4`, ID],
    [`segment-${ID}.mov`, null],
    [`segment-${ID.slice(0, 35)}.mp4`, null],
    ['1700000000000.mp4', null],
    [`x-segment-${ID}.mp4`, null],
  ])('%s gives %s', (source, id) => expect(segmentIdOf(source)).toBe(id));

  it.each([
    ['/a/b/1700.mp4', '1700.mp4'],
    ['C:\\Users\\me\\1700.mp4', '1700.mp4'],
    ['1700.mp4', '1700.mp4'],
  ])('%s is named %s', (path, name) => expect(takeName(path)).toBe(name));
});

describe('the clip list', () => {
  it('three local takes and nothing uploaded are three new clips numbered by time', () => {
    const list = buildClipList([], [take('3.mp4', 3000), take('1.mp4', 1000), take('2.mp4', 2000)]);
    expect(list.items.map((item) => [item.name, item.n, item.state])).toEqual([
      ['1.mp4', 1, 'new'],
      ['2.mp4', 2, 'new'],
      ['3.mp4', 3, 'new'],
    ]);
    expect(list.fresh).toHaveLength(3);
    expect(list.seconds).toBe(36);
    expect(list.lastAt).toBe(3000);
  });

  it('a local clip older than the last upload is early; a newer one is new', () => {
    const segments = [segment(`segment-${ID}.mp4`, '2026-05-01T10:00:00Z')];
    const list = buildClipList(segments, [
      take('old.mp4', T('2026-05-01T09:00:00Z')),
      take('late.mp4', T('2026-05-01T11:00:00Z')),
    ]);
    expect(list.items.map((item) => [item.name, item.state, item.n])).toEqual([
      ['old.mp4', 'early', 1],
      [`segment-${ID}.mp4`, 'remote', 2],
      ['late.mp4', 'new', 3],
    ]);
  });

  it('a take named like a segment is that segment, online, with its local facts', () => {
    const list = buildClipList(
      [segment('1700.mp4', '2026-05-01T10:00:00Z', 40)],
      [take('1700.mp4', 1700, { integrity: 'changed', aiUse: 'app:claude' })],
    );
    expect(list.items).toHaveLength(1);
    expect(list.items[0]).toMatchObject({
      name: '1700.mp4',
      state: 'online',
      recordedAt: 1700,
      seconds: 40,
      integrity: 'changed',
      aiUse: 'app:claude',
      recovered: false,
      path: '/home/me/Videos/Brivon/a/1700.mp4',
    });
  });

  it('a take saved from an interrupted recording stays marked as such', () => {
    const list = buildClipList([], [take('1800.mp4', 1800, { sealed: false, recovered: true })]);
    expect(list.items[0]).toMatchObject({ name: '1800.mp4', state: 'new', integrity: 'ok', recovered: true });
  });

  it('a take linked to a segment of another name is online under the source name', () => {
    const list = buildClipList(
      [segment(`segment-${ID}.mp4`, '2026-05-01T10:00:00Z')],
      [take('1700.mp4', T('2026-05-01T09:00:00Z'))],
      [{ name: '1700.mp4', segmentId: ID.toUpperCase() }],
    );
    expect(list.items.map((item) => [item.name, item.state, item.path])).toEqual([
      [`segment-${ID}.mp4`, 'online', '/home/me/Videos/Brivon/a/1700.mp4'],
    ]);
    // The boundary comes from the linked take, so nothing is early.
    expect(list.early).toHaveLength(0);
  });

  it('the boundary is the last segment in the web order, not the latest one', () => {
    const segments = [
      segment(`segment-${ID}.mp4`, '2026-05-03T00:00:00Z'),
      segment(`segment-${ID2}.mp4`, '2026-05-01T00:00:00Z'),
    ];
    const list = buildClipList(segments, [take('mid.mp4', T('2026-05-02T00:00:00Z'))]);
    expect(list.items.find((item) => item.name === 'mid.mp4')?.state).toBe('new');
    expect(list.lastAt).toBe(T('2026-05-03T00:00:00Z'));
  });

  it('an uploaded segment without a take is remote with no path and integrity ok', () => {
    const list = buildClipList([segment('x.mp4', 'not a date', 5)], []);
    expect(list.items[0]).toMatchObject({
      state: 'remote',
      path: null,
      integrity: 'ok',
      aiUse: null,
      recordedAt: 0,
      n: 1,
    });
  });

  it('equal times are ordered by name; missing seconds and integrity take defaults', () => {
    const bare = { ...take('b.mp4', 5), seconds: undefined, integrity: '' } as unknown as TakeEntry;
    const list = buildClipList([], [bare, take('a.mp4', 5)]);
    expect(list.items.map((item) => [item.name, item.seconds, item.integrity])).toEqual([
      ['a.mp4', 12, 'ok'],
      ['b.mp4', 0, 'ok'],
    ]);
  });

  it('an empty artwork has no items and a last time of 0', () => {
    expect(buildClipList([], [])).toMatchObject({ items: [], seconds: 0, lastAt: 0 });
  });
});
