// The artworks' process time-lapses the page can play, and the export of a
// time-lapse to share: the dialog's choices, its progress and its end.

import type { ArtworkLapse, ExportedLapse, ExportProgress } from '../shell/contract';
import type { ExportTimelapseArgs } from '../shell/commands';
import { errorText, hasCode } from '../shell/errors';
import { createState } from '../state/store';

export interface LapseBackend {
  findTimelapse: (artworkId: string) => Promise<ArtworkLapse | null>;
  exportTimelapse: (args: ExportTimelapseArgs) => Promise<ExportedLapse | null>;
  cancelExport: () => Promise<null>;
}

// Seconds; 0 is the whole time-lapse.
export type ExportLength = 15 | 30 | 60 | 0;
export const EXPORT_LENGTHS: readonly ExportLength[] = [15, 30, 60, 0];
// The whole time-lapse is cut at three minutes.
export const LONGEST_EXPORT_SECONDS = 180;

export const EXPORT_FAILED_TEXT = 'The time-lapse could not be exported.';

export interface ExportState {
  // The artwork whose export dialog is open, and its title.
  artworkId: string | null;
  title: string;
  length: ExportLength;
  endCard: boolean;
  // 'choose' while the person chooses; 'running' from the press of Export
  // (the save dialog first) to the answer.
  phase: 'choose' | 'running';
  done: number;
  total: number;
  cancelling: boolean;
  // The last failure's sentence, shown in the dialog.
  error: string;
}

export interface LapsesState {
  // What find_timelapse last said of each artwork.
  found: Record<string, ArtworkLapse | null>;
}

export function createLapseStores(backend: LapseBackend, onExported: (exported: ExportedLapse) => void) {
  const lapses = createState<LapsesState>({ found: {} });
  const exports = createState<ExportState>({
    artworkId: null,
    title: '',
    length: 30,
    endCard: true,
    phase: 'choose',
    done: 0,
    total: 0,
    cancelling: false,
    error: '',
  });

  const asked = new Map<string, number>();
  // Looks again whether the artwork has a current time-lapse. Answers that
  // come back out of order are dropped.
  async function refresh(artworkId: string): Promise<void> {
    const ticket = (asked.get(artworkId) ?? 0) + 1;
    asked.set(artworkId, ticket);
    let found: ArtworkLapse | null = null;
    try {
      found = await backend.findTimelapse(artworkId);
    } catch {
      found = null;
    }
    if (asked.get(artworkId) !== ticket) return;
    lapses.set((state) => ({ found: { ...state.found, [artworkId]: found } }));
  }

  return {
    lapses: { get: lapses.get, subscribe: lapses.subscribe, refresh },
    exports: {
      get: exports.get,
      subscribe: exports.subscribe,
      open(artworkId: string, title: string) {
        if (exports.get().phase === 'running') return;
        exports.set({ artworkId, title, error: '', done: 0, total: 0, cancelling: false });
      },
      // Closes the dialog unless an export runs.
      close(): boolean {
        const state = exports.get();
        if (state.artworkId === null || state.phase === 'running') return false;
        exports.set({ artworkId: null, error: '' });
        return true;
      },
      setLength: (length: ExportLength) => exports.set({ length }),
      setEndCard: (endCard: boolean) => exports.set({ endCard }),
      progress(payload: ExportProgress) {
        const state = exports.get();
        if (state.phase !== 'running' || payload.artworkId !== state.artworkId) return;
        exports.set({ done: payload.done, total: payload.total });
      },
      async start(): Promise<void> {
        const state = exports.get();
        if (state.artworkId === null || state.phase === 'running') return;
        const artworkId = state.artworkId;
        exports.set({ phase: 'running', done: 0, total: 0, cancelling: false, error: '' });
        try {
          const exported = await backend.exportTimelapse({
            artworkId,
            title: state.title,
            seconds: state.length,
            endCard: state.endCard,
          });
          if (exported === null) {
            // The person closed the save dialog: back to the choices.
            exports.set({ phase: 'choose' });
            return;
          }
          exports.set({ phase: 'choose', artworkId: null });
          onExported(exported);
          void refresh(artworkId);
        } catch (error) {
          if (hasCode(error, 'export-cancelled')) exports.set({ phase: 'choose', artworkId: null });
          else exports.set({ phase: 'choose', error: errorText(error, EXPORT_FAILED_TEXT) });
        }
      },
      cancel: () => {
        if (exports.get().phase !== 'running') return;
        exports.set({ cancelling: true });
        void backend.cancelExport().catch(() => undefined);
      },
    },
  };
}

export type LapseStores = ReturnType<typeof createLapseStores>;
