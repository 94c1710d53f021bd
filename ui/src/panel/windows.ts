// The window each artwork records: the one remembered for it, the one used
// in this run, and that window's thumbnail, refreshed while the artwork's
// page shows and nothing records.

import { rememberedMatch } from '../chooser/rules';
import type { RecordingRecord, WindowRecord } from '../shell/contract';
import type { RememberedWindow } from '../shell/storage';
import { createState, effect, poll, type Readable } from '../state/store';

export const THUMBNAIL_VISIBLE_MS = 1500;
export const THUMBNAIL_HIDDEN_MS = 2500;

export interface WindowsBackend {
  listWindows(): Promise<WindowRecord[]>;
  readRememberedWindows(): Record<string, RememberedWindow>;
  writeRememberedWindows(value: Record<string, RememberedWindow>): void;
  panelVisible(): Promise<boolean>;
  inShell(): boolean;
}

export interface WindowsState {
  remembered: Record<string, RememberedWindow>;
  // The window each artwork recorded or chose in this run.
  runWindows: Record<string, WindowRecord>;
}

// What the page says about an artwork's window.
export interface WindowView {
  app: string;
  text: string;
  thumbnail: string | null;
  // A window was recorded, used or remembered for it.
  known: boolean;
}

const ONLY = 'Only this window is recorded';

// The window of an artwork: the recording's, this run's, or the remembered.
export function windowView(id: string, recording: RecordingRecord | null, state: WindowsState): WindowView {
  if (recording?.artworkId === id) {
    const [app, ...rest] = recording.source.split(' · ');
    return {
      app: app || 'Recording',
      text: rest.join(' · ') || ONLY,
      thumbnail: recording.shot || state.runWindows[id]?.thumbnail || null,
      known: true,
    };
  }
  const memory = state.runWindows[id] ?? state.remembered[id] ?? null;
  if (memory) {
    return {
      app: memory.app,
      text: memory.title || ONLY,
      thumbnail: state.runWindows[id]?.thumbnail || null,
      known: true,
    };
  }
  return { app: 'Choose a window', text: ONLY, thumbnail: null, known: false };
}

export function createWindowsStore(backend: WindowsBackend) {
  const state = createState<WindowsState>({ remembered: backend.readRememberedWindows(), runWindows: {} });

  const note = (artworkId: string, window: WindowRecord) =>
    state.set(({ runWindows }) => ({ runWindows: { ...runWindows, [artworkId]: window } }));

  return {
    get: state.get,
    subscribe: state.subscribe,
    note,
    // Remembers the window for the artwork from now on.
    remember(artworkId: string, window: Pick<WindowRecord, 'app' | 'title'>) {
      const next = { ...backend.readRememberedWindows(), [artworkId]: { app: window.app, title: window.title } };
      backend.writeRememberedWindows(next);
      state.set({ remembered: next });
    },

    // Refreshes the shown artwork's window thumbnail every 1.5 s while the
    // page is visible (2.5 s while hidden). shown names the artwork whose
    // page shows, recording whether anything records.
    watch(source: Readable<unknown>[], shown: () => { id: string | null; recording: boolean }): () => void {
      const key = () => {
        const { id, recording } = shown();
        if (!id || recording) return '';
        const window = state.get().runWindows[id] ?? state.get().remembered[id] ?? null;
        return window ? JSON.stringify([id, window.app, window.title]) : '';
      };
      return effect([state, ...source], key, (text) => {
        if (!text || !backend.inShell()) return;
        const [id, app, title] = JSON.parse(text) as [string, string, string];
        return poll(async (live) => {
          const visible = await backend.panelVisible();
          if (visible) {
            let windows: WindowRecord[];
            try {
              const listed = await backend.listWindows();
              windows = Array.isArray(listed) ? listed : [];
            } catch {
              windows = [];
            }
            const found = rememberedMatch(windows, { app, title });
            const kept = state.get().runWindows[id];
            if (live() && found && !(kept?.id === found.id && kept?.thumbnail === found.thumbnail)) note(id, found);
          }
          return visible ? THUMBNAIL_VISIBLE_MS : THUMBNAIL_HIDDEN_MS;
        });
      });
    },
  };
}

export type WindowsStore = ReturnType<typeof createWindowsStore>;
