// The recording clock: the time the page shows for a running recording.
// It ticks on the page's beat only while a recording runs and is not
// paused, and only what shows a clock reads it, so a tick re-renders
// nothing else.

import { onBeat } from '../state/beat';
import { createState, useStore, type Readable } from '../state/store';
import type { RecordingRecord } from '../shell/contract';

export function elapsedMs(
  recording: Pick<RecordingRecord, 'startedAt' | 'pausedMs' | 'pausedAt'>,
  now: number,
): number {
  return Math.max(0, (recording.pausedAt ?? now) - recording.startedAt - recording.pausedMs);
}

export interface Clock extends Readable<{ now: number }> {
  // Starts or stops the ticking; either way the time is read anew.
  run: (on: boolean) => void;
  // Reads the time anew.
  touch: () => void;
}

export function createClock(now: () => number = Date.now): Clock {
  const state = createState({ now: now() });
  let stopBeat: (() => void) | undefined;
  const touch = () => state.set({ now: now() });
  return {
    get: state.get,
    subscribe: state.subscribe,
    touch,
    run(on) {
      touch();
      if (on === (stopBeat !== undefined)) return;
      if (on) {
        stopBeat = onBeat(touch);
      } else {
        stopBeat?.();
        stopBeat = undefined;
      }
    },
  };
}

// The clock's time while active; 0 otherwise, so that a component whose
// clock stands still is not drawn again on every tick.
export const useNow = (clock: Clock, active = true) => useStore(clock, (state) => (active ? state.now : 0));
