// The panel's window picker: which window of which application an artwork
// records. It lists the windows, orders them and picks the default; the
// panel decides what choosing one does.

import { defaultChoice, windowOrder } from '../chooser/rules';
import type { WindowRecord } from '../shell/contract';
import type { RememberedWindow } from '../shell/storage';
import { createState } from '../state/store';
import type { Nav } from './nav';
import { TEXT } from './texts';

export type PickerIntent = 'record' | 'remember';

export interface Picker {
  artworkId: string;
  title: string;
  intent: PickerIntent;
  windows: WindowRecord[];
  picked: number | null;
  remember: boolean;
  loading: boolean;
}

export interface PickerBackend {
  listWindows(): Promise<WindowRecord[]>;
  openWindow(): Promise<null>;
  readRememberedWindows(): Record<string, RememberedWindow>;
  updaterLocked(): boolean;
  updaterBlocksRecording(): boolean;
}

export function createPicker(backend: PickerBackend, nav: Nav) {
  const state = createState<{ picker: Picker | null }>({ picker: null });
  const change = (patch: Partial<Picker>) =>
    state.set(({ picker }) => ({ picker: picker ? { ...picker, ...patch } : picker }));

  async function open(artworkId: string, title: string, intent: PickerIntent, keepError = false): Promise<void> {
    // Picking a window to record waits only for an install; choosing one to
    // remember waits for the whole update.
    if (intent === 'record' ? backend.updaterBlocksRecording() : backend.updaterLocked()) return;
    if (!keepError) nav.clearError();
    void backend.openWindow();
    nav.setBusy(true);
    state.set(({ picker: current }) => ({
      picker: {
        artworkId,
        title,
        intent,
        windows: current?.artworkId === artworkId ? current.windows : [],
        picked: current?.artworkId === artworkId ? current.picked : null,
        remember: true,
        loading: true,
      },
    }));
    try {
      const listed = await backend.listWindows();
      const memory = backend.readRememberedWindows()[artworkId] ?? null;
      const windows = windowOrder(Array.isArray(listed) ? listed : [], memory);
      state.set({
        picker: {
          artworkId,
          title,
          intent,
          windows,
          picked: defaultChoice(windows, memory),
          remember: true,
          loading: false,
        },
      });
    } catch {
      nav.setError(TEXT.windows);
      change({ loading: false });
    } finally {
      nav.setBusy(false);
    }
  }

  return {
    get: state.get,
    subscribe: state.subscribe,
    open,
    close: () => state.set({ picker: null }),
    pick: (picked: number) => change({ picked }),
    setRemember: (remember: boolean) => change({ remember }),
    refresh: () => {
      const picker = state.get().picker;
      if (picker) void open(picker.artworkId, picker.title, picker.intent);
    },
    // The picker and its window for the id (the picked one when none is
    // given), or null when that window is not listed.
    chosen(windowId?: number): { picker: Picker; window: WindowRecord } | null {
      const picker = state.get().picker;
      if (!picker) return null;
      const id = windowId ?? picker.picked;
      const window = picker.windows.find((entry) => entry.id === id);
      return window ? { picker, window } : null;
    },
  };
}

export type PickerStore = ReturnType<typeof createPicker>;
