// Where the panel is: its mode, the page and artwork shown, the search, the
// clip singled out, and what it tells the person (the error banner and the
// passing notice). Also whether an action of the panel's own is under way.

import type { StoppedClip } from '../recording/store';
import type { ErrorCode } from '../shell/contract';
import { errorCode, errorText } from '../shell/errors';
import { createState } from '../state/store';

export type Mode =
  | { name: 'boot' }
  | { name: 'signed-out' }
  | { name: 'permission' }
  | { name: 'home' }
  | { name: 'takes'; artworkId: string; title: string }
  | { name: 'recording' }
  | ({ name: 'stopped' } & StoppedClip)
  | { name: 'settings' };

export type Page = 'artwork' | 'settings';

export interface NavState {
  mode: Mode;
  page: Page;
  selectedId: string | null;
  search: string;
  // The clip kept or synced last, brought into view.
  highlight: string | null;
  // The clip tile picked by a click.
  pickedClip: string | null;
  error: string;
  // The code the shown error came with, for what the page offers beside it.
  errorCode: ErrorCode | null;
  notice: string;
  // Counts the notices, so that the same notice again shows anew.
  noticeKey: number;
  busy: boolean;
}

export const NOTICE_MS = 2400;

export function createNav() {
  const state = createState<NavState>({
    mode: { name: 'boot' },
    page: 'artwork',
    selectedId: null,
    search: '',
    highlight: null,
    pickedClip: null,
    error: '',
    errorCode: null,
    notice: '',
    noticeKey: 0,
    busy: false,
  });
  const NO_ERROR = { error: '', errorCode: null };
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;

  return {
    get: state.get,
    subscribe: state.subscribe,
    set: state.set,
    setMode: (mode: Mode) => state.set({ mode }),
    setError: (error: string) => state.set({ error, errorCode: null }),
    // A failed call's sentence (or the fall-back) and its code.
    showFailure: (failure: unknown, fallback: string) =>
      state.set({ error: errorText(failure, fallback), errorCode: errorCode(failure) }),
    clearError: () => state.set({ error: '', errorCode: null }),
    setBusy: (busy: boolean) => state.set({ busy }),
    setSearch: (search: string) => state.set({ search }),
    setHighlight: (highlight: string | null) => state.set({ highlight }),
    setPickedClip: (pickedClip: string | null) => state.set({ pickedClip }),
    // A sentence about what was shown goes when another artwork or page is:
    // the person has moved on.
    select: (selectedId: string | null) =>
      state.set((s) => (s.selectedId === selectedId ? { selectedId } : { selectedId, ...NO_ERROR })),
    // The artwork's page, whatever the mode.
    showArtwork: (id: string) =>
      state.set((s) =>
        s.selectedId === id && s.page === 'artwork'
          ? { selectedId: id, page: 'artwork' }
          : { selectedId: id, page: 'artwork', ...NO_ERROR },
      ),
    showSettings: () => state.set((s) => (s.page === 'settings' ? {} : { page: 'settings', ...NO_ERROR })),
    // Neither recording nor holding a stopped clip.
    idle: () => {
      const name = state.get().mode.name;
      return name !== 'recording' && name !== 'stopped';
    },
    // The notice goes 2.4 s after its last change.
    showNotice: (text: string) => {
      state.set(({ noticeKey }) => ({ notice: text, noticeKey: noticeKey + 1 }));
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => state.set({ notice: '' }), NOTICE_MS);
    },
  };
}

export type Nav = ReturnType<typeof createNav>;
