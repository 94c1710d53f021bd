import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, HARBOUR, KRITA } from '../../tests/support/panelBackend';
import { createActivityStore } from './activity';
import { createClock } from './clock';
import { createRecordingStore } from './store';

afterEach(() => vi.useRealTimers());

describe('progress', () => {
  it('applies to the activity under way, keeps values that are not numbers, and restarts the clock on a new phase', () => {
    let now = 1000;
    const activity = createActivityStore(() => now);
    activity.progress({ phase: 'save', done: 1, total: 2, bytes: 3, outputSeconds: 0 });
    expect(activity.get().activity).toBeNull();
    activity.set({
      artworkId: 'a',
      seconds: 5,
      phase: 'read',
      done: 0,
      total: 0,
      bytes: 0,
      outputSeconds: 0,
      startedAt: 0,
    });
    activity.progress({ phase: 'read', done: 2, total: Number.NaN, bytes: 'x' as unknown as number });
    expect(activity.get().activity).toMatchObject({ done: 2, total: 0, bytes: 0, startedAt: 0 });
    now = 5000;
    activity.progress({ phase: 'up', done: 1, total: 10 });
    expect(activity.get().activity).toMatchObject({ phase: 'up', done: 1, total: 10, startedAt: 5000 });
    activity.progress(null);
    expect(activity.get().activity?.phase).toBe('up');
  });
});

describe('the live picture', () => {
  it('is asked for while the recording runs, stays through a pause and starts blank for the next one', async () => {
    vi.useFakeTimers();
    const fake = fakeBackend({ inShell: true });
    const pictures = ['data:one', 'data:two', 'data:three'];
    fake.backend.recordingPreview = async () => pictures.shift() ?? null;
    const activity = createActivityStore();
    const store = createRecordingStore(fake.backend, activity, createClock(fake.backend.now));
    const stop = store.watch();
    await store.begin(HARBOUR, 'Morning Harbour', KRITA, 1, 'normal');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get().preview).toBe('data:one');
    await vi.advanceTimersByTimeAsync(250);
    expect(store.get().preview).toBe('data:two');
    await store.togglePause();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.get().preview).toBe('data:two');
    await store.discard(() => {});
    expect(store.get().preview).toBeNull();
    stop();
  });
});
