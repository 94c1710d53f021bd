// The update store: what the panel knows about updates, and the two actions
// that change it. One store per page; the panel and its settings read it
// through the hooks below.

import { useSyncExternalStore } from 'react';
import { cancelRecorderUpdate, checkRecorderUpdate, installRecorderUpdate } from '../shell/commands';
import { errorText } from '../shell/errors';
import type { UpdateCheck, UpdateInfo, UpdateProgress } from '../shell/contract';

export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'current'
  | 'unconfigured'
  | 'available'
  | 'downloading'
  | 'installing'
  | 'restarting'
  | 'error';

export interface UpdateState {
  phase: UpdatePhase;
  version: string;
  update: UpdateInfo | null;
  error: string;
  downloaded: number;
  total: number | null;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  phase: 'idle',
  version: '',
  update: null,
  error: '',
  downloaded: 0,
  total: null,
};

export const CHECK_FAILED_TEXT = 'Updates could not be checked. Try again.';
export const INSTALL_FAILED_TEXT = 'The update could not be installed. Try again.';

// While an update downloads, installs or restarts the program, no sync,
// processing or other change of the library may start.
export function isLocked(state: UpdateState): boolean {
  return state.phase === 'downloading' || state.phase === 'installing' || state.phase === 'restarting';
}

// Only while it installs and restarts may a recording not start or stop: a
// download holds no recording (its install step then waits for the person
// to stop recording).
export function blocksRecording(state: UpdateState): boolean {
  return state.phase === 'installing' || state.phase === 'restarting';
}

export interface UpdateBackend {
  check: () => Promise<UpdateCheck>;
  install: (onProgress: (progress: UpdateProgress) => void) => Promise<null>;
  cancel: () => Promise<null>;
}

export function createUpdateStore(backend: UpdateBackend) {
  let state = INITIAL_UPDATE_STATE;
  // A cancel the person asked for: the install's failure is then no error.
  let cancelled = false;
  const listeners = new Set<() => void>();
  const set = (change: Partial<UpdateState>) => {
    state = { ...state, ...change };
    for (const listener of listeners) listener();
  };

  return {
    get: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    async check() {
      if (isLocked(state) || state.phase === 'checking') return;
      set({ phase: 'checking', error: '' });
      try {
        const result = await backend.check();
        set({
          version: result.currentVersion,
          update: result.update,
          phase: !result.configured ? 'unconfigured' : result.update ? 'available' : 'current',
        });
      } catch (error) {
        set({ phase: 'error', error: errorText(error, CHECK_FAILED_TEXT) });
      }
    },

    // blockedReason names what the panel must finish first, if anything.
    async install(blockedReason: () => string | null) {
      if (isLocked(state) || state.phase !== 'available' || !state.update) return;
      const reason = blockedReason();
      if (reason) {
        set({ error: reason });
        return;
      }
      cancelled = false;
      set({ phase: 'downloading', error: '', downloaded: 0, total: null });
      try {
        await backend.install((progress) =>
          set({ phase: progress.phase, downloaded: progress.downloaded, total: progress.total }),
        );
        set({ phase: 'restarting' });
      } catch (error) {
        set({ phase: 'available', error: cancelled ? '' : errorText(error, INSTALL_FAILED_TEXT) });
      }
    },

    // Stops the download; only while downloading (the install step that
    // follows cannot be stopped).
    async cancel() {
      if (state.phase !== 'downloading' || cancelled) return;
      cancelled = true;
      try {
        await backend.cancel();
      } catch {
        cancelled = false;
      }
    },
  };
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export const updateStore = createUpdateStore({
  check: checkRecorderUpdate,
  install: installRecorderUpdate,
  cancel: cancelRecorderUpdate,
});

export function useUpdateState(store: UpdateStore = updateStore): UpdateState {
  return useSyncExternalStore(store.subscribe, store.get);
}

export function useUpdaterLocked(store: UpdateStore = updateStore): boolean {
  return useSyncExternalStore(store.subscribe, () => isLocked(store.get()));
}

export const updaterIsLocked = () => isLocked(updateStore.get());

export function useUpdaterBlocksRecording(store: UpdateStore = updateStore): boolean {
  return useSyncExternalStore(store.subscribe, () => blocksRecording(store.get()));
}

export const updaterBlocksRecording = () => blocksRecording(updateStore.get());
