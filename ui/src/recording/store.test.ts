import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, HARBOUR, KRITA } from '../../tests/support/panelBackend';
import { createActivityStore } from './activity';
import { createClock } from './clock';
import { createRecordingStore } from './store';

afterEach(() => vi.useRealTimers());

describe('progress', () => {
  const begun = (phase: string, artworkId = 'a') => ({
    artworkId,
    seconds: 5,
    phase,
    done: 0,
    total: 0,
    bytes: 0,
    outputSeconds: 0,
    startedAt: 0,
  });

  it('applies to the record of its phase, keeps values that are not numbers, and restarts the clock on a new phase', () => {
    let now = 1000;
    const activity = createActivityStore(() => now);
    activity.progress({ phase: 'save', done: 1, total: 2, bytes: 3, outputSeconds: 0 });
    expect(activity.get()).toEqual({ save: null, sync: null });
    activity.set('sync', begun('read'));
    activity.progress({ phase: 'read', done: 2, total: Number.NaN, bytes: 'x' as unknown as number });
    expect(activity.get().sync).toMatchObject({ done: 2, total: 0, bytes: 0, startedAt: 0 });
    now = 5000;
    activity.progress({ phase: 'up', done: 1, total: 10 });
    expect(activity.get().sync).toMatchObject({ phase: 'up', done: 1, total: 10, startedAt: 5000 });
    activity.progress(null);
    activity.progress({ done: 9 });
    expect(activity.get().sync).toMatchObject({ phase: 'up', done: 1 });
  });

  it("keeps a stop's saving and a sync's upload apart, each fed by its own phases", () => {
    const activity = createActivityStore(() => 0);
    activity.set('sync', begun('up', 'b'));
    activity.set('save', begun('save', 'a'));
    activity.progress({ phase: 'save', done: 3, total: 4 });
    activity.progress({ phase: 'up', done: 7, total: 8 });
    expect(activity.get().save).toMatchObject({ artworkId: 'a', done: 3, total: 4 });
    expect(activity.get().sync).toMatchObject({ artworkId: 'b', done: 7, total: 8 });
    activity.set('save', null);
    expect(activity.get().sync).toMatchObject({ artworkId: 'b', phase: 'up' });
  });
});

describe('the live picture', () => {
  it('is asked for while the recording runs, stays through a pause and starts blank for the next one', async () => {
    vi.useFakeTimers();
    const fake = fakeBackend({ inShell: true });
    // As the backend: nothing on the first call, which starts the pictures.
    const pictures = [null, 'data:one', 'data:two', 'data:three'];
    fake.backend.recordingPreview = async () => pictures.shift() ?? null;
    const activity = createActivityStore();
    const store = createRecordingStore(fake.backend, activity, createClock(fake.backend.now));
    const stop = store.watch();
    await store.begin(HARBOUR, 'Morning Harbour', KRITA, 1, 'normal');
    // Each picture shows on the beat it was fetched for, with the clock.
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get().preview).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.get().preview).toBe('data:one');
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.get().preview).toBe('data:two');
    await store.togglePause();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.get().preview).toBe('data:two');
    await store.discard(() => {});
    expect(store.get().preview).toBeNull();
    stop();
  });

  it('decodes a picture once, however often the backend answers with it again', async () => {
    vi.useFakeTimers();
    const fake = fakeBackend({ inShell: true });
    const pictures = [null, 'data:one', 'data:one', 'data:one', 'data:two', 'data:two'];
    fake.backend.recordingPreview = async () => (pictures.length > 0 ? (pictures.shift() ?? null) : 'data:two');
    const decoded: string[] = [];
    fake.backend.pictureReady = async (source: string) => {
      decoded.push(source);
    };
    const store = createRecordingStore(fake.backend, createActivityStore(), createClock(fake.backend.now));
    const stop = store.watch();
    await store.begin(HARBOUR, 'Morning Harbour', KRITA, 1, 'normal');
    await vi.advanceTimersByTimeAsync(4000);
    expect(store.get().preview).toBe('data:two');
    expect(decoded).toEqual(['data:one', 'data:two']);
    stop();
  });
});
