// What the backend is doing for an artwork, in two records that never
// share: the stop's saving of a clip, and a sync run's reading, condensing
// and uploading. Both are fed by the backend's progress events, each by its
// own phases, so a stop that ends during an upload leaves the upload's
// progress showing, and the reverse.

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

export type ActivityKind = 'save' | 'sync';

// A stop's saving is not a sync; reading, condensing and uploading are.
export const isSyncActivity = (activity: Activity) => activity.phase !== 'save';
const kindOfPhase = (phase: string): ActivityKind => (phase === 'save' ? 'save' : 'sync');

export interface ActivityState {
  save: Activity | null;
  sync: Activity | null;
}

export interface ActivityStore extends Readable<ActivityState> {
  set: (kind: ActivityKind, next: Activity | null) => void;
  // A progress event, applied to the record of its phase's kind when one is
  // under way; ignored otherwise. Values that are not what they should be
  // keep the old.
  progress: (payload: Partial<ProgressPayload> | null | undefined) => void;
}

export function createActivityStore(now: () => number = Date.now): ActivityStore {
  const state = createState<ActivityState>({ save: null, sync: null });
  return {
    get: state.get,
    subscribe: state.subscribe,
    set: (kind, next) => state.set({ [kind]: next }),
    progress(payload) {
      if (!payload || typeof payload !== 'object' || typeof payload.phase !== 'string') return;
      const kind = kindOfPhase(payload.phase);
      const current = state.get()[kind];
      if (!current) return;
      const phase = payload.phase;
      const num = (value: unknown, fallback: number) =>
        typeof value === 'number' && Number.isFinite(value) ? value : fallback;
      state.set({
        [kind]: {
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
