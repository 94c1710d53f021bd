import { describe, expect, it } from 'vitest';
import { buildClipList } from '../clips/list';
import type { TakeEntry } from '../shell/contract';
import type { Artwork } from './api';
import { createLibraryStore } from './library';

const SEGMENT = '0b5e7c1a-2f3d-4e5f-8a9b-0c1d2e3f4a5b';
const artwork: Artwork = {
  id: 'a',
  slug: 'a',
  title: 'Harbour',
  published: false,
  imagePath: null,
  createdAt: '2026-01-01T00:00:00Z',
  segments: [],
};
const take: TakeEntry = {
  artworkId: 'a',
  path: '/v/a/1767225600000.mp4',
  recordedAt: 1_767_225_600_000,
  seconds: 60,
  sealed: true,
  integrity: 'ok',
  aiUse: 'clear',
  recovered: false,
};

describe('the library store', () => {
  it('shows a clip the web application just accepted as online before the library is read again', async () => {
    const library = createLibraryStore({
      token: async () => 'token',
      fetchLibrary: async () => [artwork],
      listTakes: async () => [take],
      createArtwork: async () => artwork,
      renameArtwork: async () => ({ title: '' }),
      trashArtwork: async () => null,
    });
    await library.load();
    const links = [{ name: '1767225600000.mp4', segmentId: SEGMENT }];
    const listed = () => buildClipList(library.find('a')!.segments, library.get().takes, links).items;
    // Linked to its segment, the clip is no longer new; until the library
    // names the segment it would not show at all.
    expect(listed()).toEqual([]);

    const segment = { source: `segment-${SEGMENT}.mp4`, recordedAt: '2026-01-01T01:00:00.000Z', seconds: 60 };
    library.addSegment('a', segment);
    library.addSegment('a', segment);
    library.addSegment('elsewhere', segment);
    expect(library.find('a')!.segments).toEqual([segment]);
    expect(listed().map((item) => [item.state, item.path])).toEqual([['online', take.path]]);
  });
});
