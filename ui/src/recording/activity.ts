// What the backend is doing for an artwork: saving a stopped clip, or
// reading, condensing and uploading for a sync. Fed by the backend's
// progress events.

import type { ProgressPayload } from '../shell/contract';
import { createState, type Readable } from '../state/store';

export interface Activity {
  artworkId: string;
  seconds: number;
  phase: string;
  done: number;
  total: number;
  bytes: number;
  outputSeconds: number;
  startedAt: number;
}

// A stop's saving is not a sync; reading, condensing and uploading are.
export const isSyncActivity = (activity: Activity) => activity.phase !== 'save';

export interface ActivityStore extends Readable<{ activity: Activity | null }> {
  set: (next: Activity | null) => void;
  // A progress event, applied to the activity under way; ignored when
  // there is none. Values that are not what they should be keep the old.
  progress: (payload: Partial<ProgressPayload> | null | undefined) => void;
}

export function createActivityStore(now: () => number = Date.now): ActivityStore {
  const state = createState<{ activity: Activity | null }>({ activity: null });
  return {
    get: state.get,
    subscribe: state.subscribe,
    set: (activity) => state.set({ activity }),
    progress(payload) {
      const current = state.get().activity;
      if (!current || !payload || typeof payload !== 'object') return;
      const phase = typeof payload.phase === 'string' ? payload.phase : current.phase;
      const num = (value: unknown, fallback: number) =>
        typeof value === 'number' && Number.isFinite(value) ? value : fallback;
      state.set({
        activity: {
          ...current,
          phase,
          done: num(payload.done, current.done),
          total: num(payload.total, current.total),
          bytes: num(payload.bytes, current.bytes),
          outputSeconds: num(payload.outputSeconds, current.outputSeconds),
          startedAt: phase === current.phase ? current.startedAt : now(),
        },
      });
    },
  };
}
