// The person's recording choices (quality, minimize on record, trusted
// time-stamps) and what the desktop allows (screen capture, input
// monitoring).

import type { DesktopFacts, TimeStampStatus } from '../shell/contract';
import type { Quality } from '../shell/storage';
import { createState } from '../state/store';

export interface PreferencesBackend {
  readQuality(): Quality;
  writeQuality(quality: Quality): void;
  readMinimizeOnRecord(): boolean;
  writeMinimizeOnRecord(on: boolean): void;
  readTimeStamps(): boolean;
  writeTimeStamps(on: boolean): void;
  setTimeStamps(on: boolean): Promise<TimeStampStatus>;
  screenAccessGranted(): Promise<boolean>;
  requestScreenAccess(): Promise<boolean>;
  inputAccessGranted(): Promise<boolean>;
  requestInputAccess(): Promise<boolean>;
  desktopFacts(): Promise<DesktopFacts>;
}

export interface PreferencesState {
  quality: Quality;
  minimize: boolean;
  screenAccess: boolean;
  inputAccess: boolean;
  // Asked again and still refused: offer to quit and reopen.
  relaunchOffered: boolean;
  // What this desktop offers (a tray, window capture, a settings page for
  // it); null until asked.
  desktop: DesktopFacts | null;
  // The backend's answer to the time-stamp choice: the build's authority
  // (none: the page offers nothing), whether they are on, how many are
  // still to come; null until it answered.
  timeStamps: TimeStampStatus | null;
}

// A question to the backend whose failure counts as no.
export async function orFalse(ask: () => Promise<boolean>): Promise<boolean> {
  try {
    return await ask();
  } catch {
    return false;
  }
}

export function createPreferences(backend: PreferencesBackend) {
  const state = createState<PreferencesState>({
    quality: backend.readQuality(),
    minimize: backend.readMinimizeOnRecord(),
    screenAccess: true,
    inputAccess: true,
    relaunchOffered: false,
    desktop: null,
    timeStamps: null,
  });
  // A failure keeps what was known.
  const sendTimeStamps = (on: boolean) =>
    backend.setTimeStamps(on).then(
      (timeStamps) => state.set({ timeStamps }),
      () => {},
    );
  return {
    get: state.get,
    subscribe: state.subscribe,
    setQuality(quality: Quality) {
      backend.writeQuality(quality);
      state.set({ quality });
    },
    setMinimize(minimize: boolean) {
      backend.writeMinimizeOnRecord(minimize);
      state.set({ minimize });
    },
    // Asks both permissions again.
    refreshAccess() {
      void orFalse(() => backend.screenAccessGranted()).then((screenAccess) => state.set({ screenAccess }));
      void orFalse(() => backend.inputAccessGranted()).then((inputAccess) => state.set({ inputAccess }));
    },
    async allowScreen() {
      state.set({ screenAccess: await orFalse(() => backend.requestScreenAccess()) });
    },
    async allowInput() {
      state.set({ inputAccess: await orFalse(() => backend.requestInputAccess()) });
    },
    offerRelaunch: () => state.set({ relaunchOffered: true }),
    // Hands the stored choice to the backend, which then sends the
    // time-stamp requests still to come; at every start, before anything
    // is synced.
    applyTimeStamps: () => sendTimeStamps(backend.readTimeStamps()),
    setTimeStamps(on: boolean) {
      backend.writeTimeStamps(on);
      return sendTimeStamps(on);
    },
    // Asks the desktop anew; a failure keeps what was known.
    refreshDesktop() {
      backend.desktopFacts().then(
        (desktop) => state.set({ desktop }),
        () => {},
      );
    },
  };
}

export type Preferences = ReturnType<typeof createPreferences>;
