// A fake of everything the panel asks of the world, for the panel's store
// and flow tests: the backend's commands answer like the desktop program
// (its sentences, codes and records), the web application holds a small
// library, and every call is kept for the test to read.

import type { Artwork } from '../../src/account/api';
import type { Session } from '../../src/account/auth';
import type { PanelBackend } from '../../src/panel/backend';
import type {
  ArtworkLapse,
  Events,
  ExportedLapse,
  RecordingRecord,
  TakeEntry,
  WindowRecord,
} from '../../src/shell/contract';
import type { Quality, RememberedWindow } from '../../src/shell/storage';

export const HARBOUR = '3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e';
export const MARKET = '7d1e2f3a-4b5c-4d6e-8f7a-9b0c1d2e3f4a';

export const KRITA: WindowRecord = {
  id: 9,
  app: 'Krita',
  title: 'harbour.kra',
  width: 1600,
  height: 1000,
  thumbnail: '',
};
export const XTERM: WindowRecord = { id: 7, app: 'xterm', title: '~', width: 800, height: 600, thumbnail: '' };

export function artwork(id: string, title: string, createdAt = '2026-12-01T10:00:00Z'): Artwork {
  return { id, slug: title.toLowerCase(), title, published: false, imagePath: null, createdAt, segments: [] };
}

export function take(artworkId: string, recordedAt: number, seconds = 30): TakeEntry {
  return {
    artworkId,
    path: `/home/a/Videos/Brivon/${artworkId}/${recordedAt}.mp4`,
    recordedAt,
    seconds,
    sealed: true,
    integrity: 'ok',
    aiUse: 'clear',
    recovered: false,
  };
}

// A refusal as the shell sends it.
export const refusal = (code: string, message: string) => ({ code, message });

export interface FakeScript {
  artworks: Artwork[];
  takes: TakeEntry[];
  windows: WindowRecord[];
  remembered: Record<string, RememberedWindow>;
  recording: RecordingRecord | null;
  session: Session | null;
  screenAccess: boolean;
  inShell: boolean;
  trayShown: boolean;
  // An update downloads, installs or restarts; installs or restarts.
  updaterLocked: boolean;
  updaterInstalling: boolean;
  minimize: boolean;
  quality: Quality;
  // The build's time-stamping authority (null: none) and the stored choice.
  authority: string | null;
  timeStamps: boolean;
  // Each artwork's current time-lapse, and what an export answers (null:
  // the person declined the save dialog).
  lapses: Record<string, ArtworkLapse>;
  exported: ExportedLapse | null;
  // The library list kept from the last run, as stored.
  kept: { owner: string; artworks: unknown[] } | null;
}

export const SESSION = {
  access_token: 'token',
  user: { id: 'demo-user', email: 'demo@brivon.test' },
} as unknown as Session;

type Failures = Partial<Record<string, unknown>>;

export function fakeBackend(given: Partial<FakeScript> = {}) {
  const script: FakeScript = {
    artworks: [artwork(HARBOUR, 'Morning Harbour'), artwork(MARKET, 'Night Market', '2026-11-01T10:00:00Z')],
    takes: [],
    windows: [XTERM, KRITA],
    remembered: {},
    recording: null,
    session: SESSION,
    screenAccess: true,
    inShell: false,
    trayShown: true,
    updaterLocked: false,
    updaterInstalling: false,
    minimize: false,
    quality: 'normal',
    authority: null,
    timeStamps: false,
    lapses: {},
    exported: null,
    kept: null,
    ...given,
  };
  const calls: { command: string; args: unknown[] }[] = [];
  // A failure to answer a command with, once, by command name.
  const failures: Failures = {};
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let sessionChanged: ((session: Session | null) => void) | null = null;
  let clock = 1_800_000_000_000;
  const pending: { stop?: (value: string) => void } = {};

  function answer<T>(command: string, args: unknown[], value: () => T): Promise<T> {
    calls.push({ command, args });
    if (command in failures) {
      const failure = failures[command];
      delete failures[command];
      return Promise.reject(failure);
    }
    try {
      return Promise.resolve(value());
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const unused = (name: string) => () => Promise.reject(new Error(`${name} is not faked`));

  const backend: PanelBackend = {
    listWindows: (...args) => answer('list_windows', args, () => script.windows),
    listTakes: (...args) =>
      answer('list_takes', args, () => script.takes.filter((t) => !args[0] || t.artworkId === args[0])),
    recordingPreview: (...args) => answer('recording_preview', args, () => null),
    startRecording: (...args) =>
      answer('start_recording', args, () => {
        const [a] = args;
        script.recording = {
          artworkId: a.artworkId,
          title: a.title,
          source: a.source,
          shot: a.shot ?? null,
          take: a.take,
          startedAt: a.startedAt,
          pausedMs: 0,
          pausedAt: null,
        };
        return `/home/a/Videos/Brivon/${a.artworkId}/${a.startedAt}.mp4`;
      }),
    currentRecording: (...args) => answer('current_recording', args, () => script.recording),
    setRecordingPaused: (...args) => answer('set_recording_paused', args, () => null),
    stopRecording: (...args) => {
      calls.push({ command: 'stop_recording', args });
      if ('stop_recording' in failures) {
        const failure = failures.stop_recording;
        delete failures.stop_recording;
        return Promise.reject(failure);
      }
      // Held until the test lets the save end, when it asks to.
      return new Promise<string>((resolve) => {
        const path = `/home/a/Videos/Brivon/${script.recording?.artworkId}/${script.recording?.startedAt}.mp4`;
        script.recording = null;
        if (holdStops) pending.stop = () => resolve(path);
        else resolve(path);
      });
    },
    discardRecording: (...args) =>
      answer('discard_recording', args, () => {
        script.recording = null;
        return null;
      }),
    recorderPublicKey: unused('recorderPublicKey'),
    prepareSegmentFile: unused('prepareSegmentFile'),
    findTimelapse: (...args) => answer('find_timelapse', args, () => script.lapses[args[0]] ?? null),
    exportTimelapse: (...args) => answer('export_timelapse', args, () => script.exported),
    cancelExport: (...args) => answer('cancel_export', args, () => null),
    signMessage: unused('signMessage'),
    uploadSegment: unused('uploadSegment'),
    revealRecording: (...args) => answer('reveal_recording', args, () => null),
    removeTake: (...args) =>
      answer('remove_take', args, () => {
        script.takes = script.takes.filter((t) => t.path !== args[0]);
        return null;
      }),
    setTrayLabel: (...args) => answer('set_tray_label', args, () => null),
    setTrayMenu: (...args) => answer('set_tray_menu', args, () => null),
    screenAccessGranted: (...args) => answer('screen_access_granted', args, () => script.screenAccess),
    requestScreenAccess: (...args) => answer('request_screen_access', args, () => script.screenAccess),
    inputAccessGranted: (...args) => answer('input_access_granted', args, () => true),
    requestInputAccess: (...args) => answer('request_input_access', args, () => true),
    openWindow: (...args) => answer('open_window', args, () => null),
    hideWindow: (...args) => answer('hide_window', args, () => null),
    chooserSession: (...args) => answer('chooser_session', args, () => null),
    relaunch: unused('relaunch'),
    glassActive: unused('glassActive'),
    desktopFacts: (...args) =>
      answer('desktop_facts', args, () => ({
        trayShown: script.trayShown,
        captureProblem: script.screenAccess
          ? null
          : "This desktop's X server lacks the Composite extension, which recording one window needs.",
        screenSettings: false,
      })),
    setTimeStamps: (...args) =>
      answer('set_time_stamps', args, () => ({
        authority: script.authority,
        on: args[0] && script.authority !== null,
        waiting: 0,
      })),
    SCREEN_SETTINGS_ADDRESS: 'ms-settings:privacy',
    openScreenSettings: unused('openScreenSettings'),
    checkRecorderUpdate: unused('checkRecorderUpdate'),
    installRecorderUpdate: unused('installRecorderUpdate'),
    cancelRecorderUpdate: unused('cancelRecorderUpdate'),
    listen: <K extends keyof Events>(event: K, handler: (payload: Events[K]) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const entry = handler as (payload: unknown) => void;
      set.add(entry);
      return () => void set.delete(entry);
    },
    inShell: () => script.inShell,
    panelVisible: async () => true,
    pictureReady: async () => {},
    openAddress: (address: string) => void calls.push({ command: 'open_address', args: [address] }),
    updaterLocked: () => script.updaterLocked,
    updaterBlocksRecording: () => script.updaterInstalling,
    now: () => clock,
    readQuality: () => script.quality,
    writeQuality: (quality) => void (script.quality = quality),
    readMinimizeOnRecord: () => script.minimize,
    writeMinimizeOnRecord: (on) => void (script.minimize = on),
    readTimeStamps: () => script.timeStamps,
    writeTimeStamps: (on) => void (script.timeStamps = on),
    readRememberedWindows: () => ({ ...script.remembered }),
    writeRememberedWindows: (value) => void (script.remembered = { ...value }),
    readKeptLibrary: (owner: string) => (script.kept?.owner === owner ? structuredClone(script.kept.artworks) : null),
    writeKeptLibrary: (owner: string, artworks: unknown[]) =>
      void (script.kept = { owner, artworks: structuredClone(artworks) }),
    forgetKeptLibrary: () => void (script.kept = null),
    auth: {
      available: () => true,
      stored: async () => script.session,
      onChange: (callback) => {
        sessionChanged = callback;
        return () => {
          sessionChanged = null;
        };
      },
      signOut: async () => {
        calls.push({ command: 'sign_out', args: [] });
        script.session = null;
        sessionChanged?.(null);
      },
      token: async (session) => {
        if (!session) throw new Error('Sign in required.');
        return session.access_token;
      },
      fetchProfile: async () => ({ displayName: 'Demo', avatarUrl: '' }),
    },
    web: {
      fetchLibrary: (...args) => answer('fetch_library', args, () => script.artworks.map((a) => ({ ...a }))),
      createArtwork: (...args) =>
        answer('create_artwork', args, () => {
          const made = artwork('9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d', args[1], '2026-12-14T10:00:00Z');
          script.artworks = [made, ...script.artworks];
          return made;
        }),
      renameArtwork: (...args) => answer('rename_artwork', args, () => ({ title: args[2] })),
      trashArtwork: (...args) =>
        answer('trash_artwork', args, () => {
          script.artworks = script.artworks.filter((a) => a.id !== args[1]);
          return null;
        }),
    },
  };

  let holdStops = false;
  return {
    backend,
    script,
    calls,
    failures,
    // The calls of one command, by name.
    called: (command: string) => calls.filter((call) => call.command === command),
    // Any payload, as an event from outside may carry.
    emit(event: keyof Events, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    signIn(session: Session = SESSION) {
      script.session = session;
      sessionChanged?.(session);
    },
    advance(ms: number) {
      clock += ms;
    },
    // Stops wait for finishSave from now on.
    holdStops() {
      holdStops = true;
    },
    finishSave() {
      pending.stop?.('');
      pending.stop = undefined;
    },
  };
}

export type FakeBackend = ReturnType<typeof fakeBackend>;

// Lets every promise that is already settled run its callbacks.
export const settle = async (rounds = 10) => {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
};
