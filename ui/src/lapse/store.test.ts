import { describe, expect, it, vi } from 'vitest';
import type { ArtworkLapse, ExportedLapse } from '../shell/contract';
import { createLapseStores, type LapseBackend } from './store';

const EXPORTED: ExportedLapse = { path: '/home/a/Videos/Harbour.mp4', seconds: 30, bytes: 9_000_000 };
const LAPSE: ArtworkLapse = {
  path: '/home/a/Videos/Brivon/a/timelapse-process.mp4',
  takes: ['1.mp4'],
  bytes: 1,
  seconds: 12,
};

// A backend whose export answers when the test says so.
function setUp(overrides: Partial<LapseBackend> = {}) {
  let finish: { resolve: (value: ExportedLapse | null) => void; reject: (error: unknown) => void } | null = null;
  const backend: LapseBackend = {
    findTimelapse: vi.fn(async () => LAPSE),
    exportTimelapse: vi.fn(
      () =>
        new Promise<ExportedLapse | null>((resolve, reject) => {
          finish = { resolve, reject };
        }),
    ),
    cancelExport: vi.fn(async () => null),
    ...overrides,
  };
  const exported = vi.fn();
  const stores = createLapseStores(backend, exported);
  return { backend, stores, exported, finish: () => finish! };
}

describe('exporting a time-lapse', () => {
  it('sends the choices, follows progress and closes with the saved video', async () => {
    const { backend, stores, exported, finish } = setUp();
    const { exports } = stores;
    exports.open('a', 'Harbour');
    exports.setLength(60);
    exports.setEndCard(false);
    const running = exports.start();
    expect(exports.get().phase).toBe('running');
    expect(backend.exportTimelapse).toHaveBeenCalledWith({
      artworkId: 'a',
      title: 'Harbour',
      seconds: 60,
      endCard: false,
    });
    // Another artwork's progress is not this export's.
    exports.progress({ artworkId: 'b', done: 5, total: 10 });
    exports.progress({ artworkId: 'a', done: 3, total: 12 });
    expect(exports.get()).toMatchObject({ done: 3, total: 12 });
    // Neither Escape nor the backdrop closes a running export.
    expect(exports.close()).toBe(false);
    finish().resolve(EXPORTED);
    await running;
    expect(exported).toHaveBeenCalledWith(EXPORTED);
    expect(exports.get()).toMatchObject({ artworkId: null, phase: 'choose', error: '' });
  });

  it.each([
    ['the save dialog declined', null, 'a', ''],
    ['cancelled', { code: 'export-cancelled', message: 'The export was cancelled.' }, null, ''],
    [
      'refused',
      { code: 'export-not-written', message: 'The video could not be saved there. Choose another folder.' },
      'a',
      'The video could not be saved there. Choose another folder.',
    ],
    ['failed without a sentence', {}, 'a', 'The time-lapse could not be exported.'],
  ])('%s', async (_, outcome, artworkId, error) => {
    const { stores, exported, finish } = setUp();
    stores.exports.open('a', 'Harbour');
    const running = stores.exports.start();
    if (outcome === null) finish().resolve(null);
    else finish().reject(outcome);
    await running;
    expect(exported).not.toHaveBeenCalled();
    expect(stores.exports.get()).toMatchObject({ artworkId, phase: 'choose', error });
  });

  it('cancels once, and only a running export', () => {
    const { backend, stores } = setUp();
    stores.exports.cancel();
    expect(backend.cancelExport).not.toHaveBeenCalled();
    stores.exports.open('a', 'Harbour');
    void stores.exports.start();
    stores.exports.cancel();
    expect(stores.exports.get().cancelling).toBe(true);
    expect(backend.cancelExport).toHaveBeenCalledTimes(1);
  });
});

describe('finding time-lapses', () => {
  it('keeps the newest answer when answers cross', async () => {
    const answers: ((lapse: ArtworkLapse | null) => void)[] = [];
    const { stores } = setUp({ findTimelapse: () => new Promise((resolve) => answers.push(resolve)) });
    const first = stores.lapses.refresh('a');
    const second = stores.lapses.refresh('a');
    answers[1]!(LAPSE);
    await second;
    answers[0]!(null);
    await first;
    expect(stores.lapses.get().found.a).toEqual(LAPSE);
  });

  it('counts a failed question as no time-lapse', async () => {
    const { stores } = setUp({ findTimelapse: () => Promise.reject(new Error('no')) });
    await stores.lapses.refresh('a');
    expect(stores.lapses.get().found).toEqual({ a: null });
  });
});
