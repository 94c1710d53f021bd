import { afterEach, describe, expect, it, vi } from 'vitest';
import { BEAT_MS, onBeat, READY_LIMIT_MS } from './beat';

afterEach(() => vi.useRealTimers());

describe('the page beat', () => {
  it('calls every listener in one turn, after what is made ready for it, and stops when nobody listens', async () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    let picture = 'none';
    const stopClock = onBeat(() => seen.push(`clock ${Date.now()}`));
    const stopPicture = onBeat(
      () => seen.push(`picture ${picture} ${Date.now()}`),
      () =>
        new Promise<void>((done) =>
          setTimeout(() => {
            picture = 'fresh';
            done();
          }, 40),
        ),
    );
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(BEAT_MS + 40);
    expect(seen).toEqual([`clock ${start + BEAT_MS + 40}`, `picture fresh ${start + BEAT_MS + 40}`]);
    stopClock();
    stopPicture();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('does not wait longer than its limit for a slow preparation', async () => {
    vi.useFakeTimers();
    const times: number[] = [];
    const stop = onBeat(
      () => times.push(Date.now()),
      () => new Promise<void>(() => {}),
    );
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(BEAT_MS + READY_LIMIT_MS);
    expect(times).toEqual([start + BEAT_MS + READY_LIMIT_MS]);
    stop();
  });
});
