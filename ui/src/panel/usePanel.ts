// The panel's state and actions: mode, session and library, the recording
// and its stopped clip, the window picker, dialogs and menus, the error
// banner and the notice.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createArtwork, fetchLibrary, fetchProfile, renameArtwork, trashArtwork, type Artwork } from '../account/api';
import { accessToken, authClient, onSessionChange, signOut, storedSession, type Session } from '../account/auth';
import type { Profile } from '../account/rules';
import { defaultChoice, rememberedMatch, windowOrder } from '../chooser/rules';
import { buildClipList, type ClipList } from '../clips/list';
import { artworkProblem } from '../clips/notes';
import { settings } from '../settings';
import {
  currentRecording,
  discardRecording,
  hideWindow,
  inputAccessGranted,
  recordingPreview,
  listTakes,
  listWindows,
  openWindow,
  removeTake as removeTakeCommand,
  requestInputAccess,
  requestScreenAccess,
  revealRecording,
  screenAccessGranted,
  setRecordingPaused,
  setTrayLabel,
  setTrayMenu,
  startRecording,
  stopRecording,
} from '../shell/commands';
import { inShell, shell } from '../shell/bridge';
import { errorText } from '../shell/errors';
import { listen } from '../shell/events';
import { openAddress } from '../shell/http';
import {
  readMinimizeOnRecord,
  readQuality,
  readRememberedWindows,
  writeMinimizeOnRecord,
  writeQuality,
  writeRememberedWindows,
  type Quality,
  type RememberedWindow,
} from '../shell/storage';
import type { ProgressPayload, RecordingRecord, TakeEntry, WindowRecord } from '../shell/types';
import { clipLinks, readSyncRecords, type SyncRecord } from '../sync/records';
import { useSync } from '../sync/useSync';
import { updaterBlocksRecording, updaterIsLocked, useUpdaterBlocksRecording, useUpdaterLocked } from '../updates/store';
import { recentOrder } from './library';
import { elapsedMs, type Activity, type Facts, type StoppedClip } from './rules';
import { mostRecentlyRecorded, NO_SYNC, trayLabel, trayModel, trayRequest, type TraySync } from './tray';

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

export const TEXT = {
  library: 'The library could not be opened.',
  windows: 'The windows could not be listed.',
  start: 'The recording could not start.',
  pause: 'The recording could not be changed.',
  stop: 'The recording could not be stopped.',
  discard: 'The recording could not be discarded.',
  remove: 'That clip could not be removed.',
  create: 'The artwork could not be created.',
  rename: 'The title could not be saved.',
  trash: 'The artwork could not be moved to trash.',
  reveal: 'The recordings folder could not be opened.',
} as const;
export const LIBRARY_FAILED_TEXT = TEXT.library;

const SEALING_FAILED = 'The recording could not be sealed.';
const PERMISSION_POLL_MS = 1500;
const NOTICE_MS = 2400;
const CLOCK_MS = 250;
const CAPTURE_OPTIONS = { microphone: false, systemAudio: false, showsCursor: true } as const;
const PREVIEW_VISIBLE_MS = 250;
const PREVIEW_HIDDEN_MS = 500;
const THUMBNAIL_VISIBLE_MS = 1500;
const THUMBNAIL_HIDDEN_MS = 2500;

// Whether the panel's window is on screen; a failed answer counts as yes.
async function panelVisible(): Promise<boolean> {
  try {
    return (await shell()?.window.isVisible()) ?? true;
  } catch {
    return true;
  }
}

// Resolves once the picture has been fetched and decoded, so that showing it
// never flashes an empty frame.
function pictureReady(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve();
    image.onerror = () => reject(new Error('picture'));
    image.src = src;
  });
}

// A window record as another window sent it: only the fields the panel
// reads, each of its own type.
function windowFrom(value: unknown): WindowRecord | null {
  if (!value || typeof value !== 'object') return null;
  const w = value as Partial<Record<keyof WindowRecord, unknown>>;
  if (typeof w.id !== 'number' || !Number.isFinite(w.id) || typeof w.app !== 'string' || typeof w.title !== 'string') return null;
  return {
    id: w.id,
    app: w.app,
    title: w.title,
    width: typeof w.width === 'number' ? w.width : 0,
    height: typeof w.height === 'number' ? w.height : 0,
    thumbnail: typeof w.thumbnail === 'string' ? w.thumbnail : '',
  };
}

// The window's label: the application, then the title when there is one.
export const sourceOf = (window: Pick<WindowRecord, 'app' | 'title'>) =>
  window.title ? `${window.app} · ${window.title}` : window.app;

async function orFalse(ask: () => Promise<boolean>): Promise<boolean> {
  try {
    return await ask();
  } catch {
    return false;
  }
}

export function usePanel() {
  const [mode, setModeState] = useState<Mode>({ name: 'boot' });
  const [session, setSession] = useState<Session | null>(null);
  const [profile, setProfile] = useState<Profile | null>(null);
  const [imageToken, setImageToken] = useState<string | null>(null);
  const [artworks, setArtworks] = useState<Artwork[]>([]);
  const [takes, setTakes] = useState<TakeEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNoticeState] = useState('');
  const [noticeKey, setNoticeKey] = useState(0);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [page, setPage] = useState<Page>('artwork');
  const [search, setSearch] = useState('');
  const [recording, setRecordingState] = useState<RecordingRecord | null>(null);
  const [clipPath, setClipPath] = useState<string | null>(null);
  const [activity, setActivityState] = useState<Activity | null>(null);
  const [busy, setBusyState] = useState(false);
  // While an update downloads, installs or restarts, the panel counts as busy;
  // for recordings only while it installs and restarts.
  const updaterLocked = useUpdaterLocked();
  const updaterHoldsRecording = useUpdaterBlocksRecording();
  const [relaunchOffered, setRelaunchOffered] = useState(false);
  const [quality, setQualityState] = useState<Quality>(readQuality);
  const [minimize, setMinimizeState] = useState(readMinimizeOnRecord);
  const [screenAccess, setScreenAccess] = useState(true);
  const [inputAccess, setInputAccess] = useState(true);
  const [remembered, setRemembered] = useState<Record<string, RememberedWindow>>(readRememberedWindows);
  const [runWindows, setRunWindows] = useState<Record<string, WindowRecord>>({});
  const [picker, setPicker] = useState<Picker | null>(null);
  const [starting, setStarting] = useState(false);
  const [discardOpen, setDiscardOpen] = useState(false);
  const [discarding, setDiscarding] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [trashId, setTrashId] = useState<string | null>(null);
  const [newOpen, setNewOpen] = useState(false);
  const [newTitle, setNewTitle] = useState('');
  const [highlight, setHighlight] = useState<string | null>(null);
  const [pickedClip, setPickedClip] = useState<string | null>(null);
  // The live picture of the recorded window; fed by the preview poll.
  const [preview, setPreview] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());

  // What async actions read at the moment they run.
  const ref = useRef({
    mode,
    recording,
    activity,
    busy,
    starting,
    artworks,
    takes,
    quality,
    minimize,
    session: null as Session | null,
  });
  ref.current.busy = busy || updaterLocked;
  ref.current.artworks = artworks;
  ref.current.takes = takes;
  ref.current.quality = quality;
  ref.current.minimize = minimize;
  const setMode = useCallback((next: Mode) => {
    ref.current.mode = next;
    setModeState(next);
  }, []);
  const setRecording = useCallback((next: RecordingRecord | null) => {
    ref.current.recording = next;
    setRecordingState(next);
  }, []);
  const setActivity = useCallback((next: Activity | null | ((prev: Activity | null) => Activity | null)) => {
    const value = typeof next === 'function' ? next(ref.current.activity) : next;
    ref.current.activity = value;
    setActivityState(value);
  }, []);
  const sync = useSync({
    session: loaded ? session : null,
    updating: () => updaterIsLocked(),
    artwork: (id) => ref.current.artworks.find((artwork) => artwork.id === id),
    replaceTakes: (id, own) => setTakes((all) => [...all.filter((take) => take.artworkId !== id), ...own]),
    setActivity,
    token: () => accessToken(ref.current.session),
    reloadLibrary: () => loadLibrary(),
  });
  const syncRecords = sync.records;
  const setBusy = useCallback((next: boolean) => {
    ref.current.busy = next || updaterIsLocked();
    setBusyState(next);
  }, []);
  const setStartingFlag = useCallback((next: boolean) => {
    ref.current.starting = next;
    setStarting(next);
  }, []);
  const showNotice = useCallback((text: string) => {
    setNoticeState(text);
    setNoticeKey((key) => key + 1);
  }, []);
  const clearError = useCallback(() => setError(''), []);

  // The notice goes 2.4 s after its last change.
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNoticeState(''), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, noticeKey]);

  // The clock runs while recording and not paused.
  const ticking = recording !== null && recording.pausedAt === null;
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, [ticking]);

  // Progress of saving, reading, condensing and uploading.
  useEffect(
    () =>
      listen<ProgressPayload>('recorder-progress', (payload) => {
        setActivity((current) => {
          if (!current || !payload || typeof payload !== 'object') return current;
          const phase = typeof payload.phase === 'string' ? payload.phase : current.phase;
          const num = (value: unknown, fallback: number) =>
            typeof value === 'number' && Number.isFinite(value) ? value : fallback;
          return {
            ...current,
            phase,
            done: num(payload.done, current.done),
            total: num(payload.total, current.total),
            bytes: num(payload.bytes, current.bytes),
            outputSeconds: num(payload.outputSeconds, current.outputSeconds),
            startedAt: phase === current.phase ? current.startedAt : Date.now(),
          };
        });
      }),
    [setActivity],
  );

  const adopt = useCallback(
    (running: RecordingRecord) => {
      setRecording(running);
      setSelectedId(running.artworkId);
      setPage('artwork');
      setDiscardOpen(false);
      setMode({ name: 'recording' });
      void openWindow();
    },
    [setMode, setRecording],
  );

  const enter = useCallback(async () => {
    let running: RecordingRecord | null = null;
    try {
      running = await currentRecording();
    } catch {
      running = null;
    }
    if (running) {
      if (!(ref.current.mode.name === 'recording' && ref.current.recording)) adopt(running);
      return;
    }
    if (await orFalse(screenAccessGranted)) {
      setMode({ name: 'home' });
    } else {
      setMode({ name: 'permission' });
      void openWindow();
    }
  }, [adopt, setMode]);

  // Start-up, then every change of the session.
  useEffect(() => {
    if (!authClient()) {
      setMode({ name: 'signed-out' });
      void openWindow();
      return;
    }
    let live = true;
    void storedSession().then((stored) => {
      if (!live) return;
      ref.current.session = stored;
      setSession(stored);
      if (stored) {
        void enter();
      } else if (ref.current.mode.name === 'boot') {
        setMode({ name: 'signed-out' });
        void openWindow();
      }
    });
    const stop = onSessionChange((next) => {
      if (!live) return;
      ref.current.session = next;
      setSession(next);
      if (!next) {
        setMode({ name: 'signed-out' });
      } else if (ref.current.mode.name === 'signed-out' || ref.current.mode.name === 'boot') {
        void enter();
      }
    });
    return () => {
      live = false;
      stop();
    };
  }, [enter, setMode]);

  // The profile and the picture token follow the session's token.
  const sessionKey = session?.access_token ?? '';
  useEffect(() => {
    setProfile(null);
    setImageToken(null);
    if (!sessionKey) return;
    let live = true;
    accessToken(ref.current.session)
      .then((token) => {
        if (!live) return;
        setImageToken(token);
        return fetchProfile(token).then((value) => live && setProfile(value));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [sessionKey]);

  // Screen access is asked again every 1.5 s while it is missing.
  useEffect(() => {
    if (mode.name !== 'permission') return;
    const timer = setInterval(() => {
      screenAccessGranted().then(
        (allowed) => allowed && ref.current.mode.name === 'permission' && setMode({ name: 'home' }),
        () => {},
      );
    }, PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [mode.name, setMode]);

  // Clip lists of every artwork, recomputed when artworks, takes or sync
  // records change.
  const clipLists = useMemo(() => {
    const lists = new Map<string, ClipList>();
    for (const artwork of artworks) {
      const own = takes.filter((take) => take.artworkId === artwork.id);
      const links = clipLinks(artwork.id, syncRecords[artwork.id], artwork.segments);
      lists.set(artwork.id, buildClipList(artwork.segments, own, links));
    }
    return lists;
  }, [artworks, takes, syncRecords]);
  const listsRef = useRef(clipLists);
  listsRef.current = clipLists;
  const clipListOf = useCallback((id: string) => listsRef.current.get(id) ?? buildClipList([], []), []);

  const orderOf = useCallback(
    (list: readonly Artwork[]) =>
      recentOrder(list, [], (artwork) => listsRef.current.get(artwork.id)?.lastAt ?? 0),
    [],
  );

  const loadLibrary = useCallback(async () => {
    const current = ref.current.session;
    if (!current) return;
    try {
      const [nextArtworks, nextTakes] = await Promise.all([accessToken(current).then(fetchLibrary), listTakes()]);
      setArtworks(nextArtworks);
      setTakes(nextTakes);
      setSelectedId((selected) => {
        if (selected && nextArtworks.some((artwork) => artwork.id === selected)) return selected;
        return recentOrder(nextArtworks, nextTakes)[0]?.id ?? null;
      });
    } catch {
      setError(TEXT.library);
    } finally {
      setLoaded(true);
    }
  }, []);

  useEffect(() => {
    if (!session) return;
    if (mode.name === 'home' || (mode.name === 'recording' && !loaded)) void loadLibrary();
    // The library is read when the mode becomes home, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode.name, session !== null]);

  const ordered = useMemo(
    () => recentOrder(artworks, takes, (artwork) => clipLists.get(artwork.id)?.lastAt ?? 0),
    [artworks, takes, clipLists],
  );
  const selected = artworks.find((artwork) => artwork.id === selectedId) ?? null;
  const stopped: StoppedClip | null =
    mode.name === 'stopped'
      ? { artworkId: mode.artworkId, title: mode.title, take: mode.take, seconds: mode.seconds, path: mode.path }
      : null;
  const syncing = sync.syncing;
  const facts: Facts = {
    busy: busy || updaterLocked,
    recordingBusy: busy || updaterHoldsRecording,
    recording,
    activity,
    stopped,
    syncing,
  };
  const problemOf = useCallback(
    (id: string) => artworkProblem(clipListOf(id), syncRecords[id]),
    [clipListOf, syncRecords],
  );

  const titleOf = (id: string) => ref.current.artworks.find((artwork) => artwork.id === id)?.title ?? '';
  const toTakes = (id: string, title?: string) => setMode({ name: 'takes', artworkId: id, title: title ?? titleOf(id) });
  const idleMode = () => {
    const name = ref.current.mode.name;
    return name !== 'recording' && name !== 'stopped';
  };

  // ----- Windows -----

  const noteWindow = useCallback((artworkId: string, window: WindowRecord) => {
    setRunWindows((all) => ({ ...all, [artworkId]: window }));
  }, []);

  const start = useCallback(
    async (artworkId: string, title: string, window: WindowRecord) => {
      if (ref.current.starting || ref.current.recording || ref.current.activity || updaterBlocksRecording()) return;
      const record: RecordingRecord = {
        artworkId,
        title,
        source: sourceOf(window),
        shot: window.thumbnail || null,
        take: clipListOf(artworkId).items.length + 1,
        startedAt: Date.now(),
        pausedMs: 0,
        pausedAt: null,
      };
      noteWindow(artworkId, window);
      setStartingFlag(true);
      setBusy(true);
      setError('');
      try {
        const path = await startRecording({
          artworkId,
          windowId: window.id,
          ...CAPTURE_OPTIONS,
          quality: ref.current.quality,
          title: record.title,
          source: record.source,
          shot: record.shot,
          take: record.take,
          startedAt: record.startedAt,
        });
        setDiscardOpen(false);
        setSelectedId(artworkId);
        setPage('artwork');
        setClipPath(typeof path === 'string' ? path : null);
        setRecording(record);
        setNow(Date.now());
        setMode({ name: 'recording' });
        if (ref.current.minimize) void hideWindow();
      } catch (failure) {
        const text = errorText(failure, TEXT.start);
        setError(text);
        if (text.includes('no longer open')) void openPickerRef.current(artworkId, title, 'record', true);
      } finally {
        setStartingFlag(false);
        setBusy(false);
      }
    },
    [clipListOf, noteWindow, setBusy, setMode, setRecording, setStartingFlag],
  );

  const openPicker = useCallback(
    async (artworkId: string, title: string, intent: PickerIntent, keepError = false) => {
      if (intent === 'record' ? updaterBlocksRecording() : updaterIsLocked()) return;
      if (!keepError) setError('');
      void openWindow();
      setBusy(true);
      setPicker((current) => ({
        artworkId,
        title,
        intent,
        windows: current?.artworkId === artworkId ? current.windows : [],
        picked: current?.artworkId === artworkId ? current.picked : null,
        remember: true,
        loading: true,
      }));
      try {
        const listed = await listWindows();
        const memory = readRememberedWindows()[artworkId] ?? null;
        const windows = windowOrder(Array.isArray(listed) ? listed : [], memory);
        setPicker({ artworkId, title, intent, windows, picked: defaultChoice(windows, memory), remember: true, loading: false });
      } catch {
        setError(TEXT.windows);
        setPicker((current) => (current ? { ...current, loading: false } : current));
      } finally {
        setBusy(false);
      }
    },
    [setBusy],
  );
  const openPickerRef = useRef(openPicker);
  openPickerRef.current = openPicker;

  const closePicker = useCallback(() => setPicker(null), []);
  const pickWindow = useCallback((id: number) => setPicker((current) => (current ? { ...current, picked: id } : current)), []);
  const setPickerRemember = useCallback(
    (remember: boolean) => setPicker((current) => (current ? { ...current, remember } : current)),
    [],
  );
  const refreshPicker = useCallback(() => {
    if (picker) void openPicker(picker.artworkId, picker.title, picker.intent);
  }, [openPicker, picker]);

  const useWindow = useCallback(
    (windowId?: number) => {
      if (!picker) return;
      const id = windowId ?? picker.picked;
      const window = picker.windows.find((entry) => entry.id === id);
      if (!window) return;
      setError('');
      noteWindow(picker.artworkId, window);
      if (picker.remember) {
        const next = { ...readRememberedWindows(), [picker.artworkId]: { app: window.app, title: window.title } };
        writeRememberedWindows(next);
        setRemembered(next);
      }
      setPicker(null);
      setSelectedId(picker.artworkId);
      setPage('artwork');
      const name = ref.current.mode.name;
      if (picker.intent === 'remember') {
        if (name !== 'recording' && name !== 'stopped') toTakes(picker.artworkId, picker.title);
        return;
      }
      if (name === 'stopped') return;
      if (name !== 'recording') toTakes(picker.artworkId, picker.title);
      void start(picker.artworkId, picker.title, window);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [picker, noteWindow, start],
  );

  const record = useCallback(
    async (artworkId: string) => {
      const { mode: current, recording: running, activity: working, starting: underWay } = ref.current;
      if (running || working || underWay || current.name === 'stopped' || updaterBlocksRecording()) return;
      const title = titleOf(artworkId);
      setSelectedId(artworkId);
      setPage('artwork');
      setMoreOpen(false);
      setError('');
      let windows: WindowRecord[];
      try {
        const listed = await listWindows();
        windows = Array.isArray(listed) ? listed : [];
      } catch {
        setError(TEXT.windows);
        void openWindow();
        return;
      }
      const found = rememberedMatch(windows, readRememberedWindows()[artworkId] ?? null);
      if (!found) {
        void openPicker(artworkId, title, 'record');
        return;
      }
      if (ref.current.mode.name !== 'recording') toTakes(artworkId, title);
      await start(artworkId, title, found);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [openPicker, start],
  );

  // ----- Recording -----

  const togglePause = useCallback(async () => {
    const running = ref.current.recording;
    if (!running) return;
    const at = Date.now();
    const next: RecordingRecord =
      running.pausedAt === null
        ? { ...running, pausedAt: at }
        : { ...running, pausedMs: running.pausedMs + (at - running.pausedAt), pausedAt: null };
    setError('');
    try {
      await setRecordingPaused(next.pausedAt !== null, next.pausedMs, next.pausedAt);
      if (ref.current.recording) setRecording({ ...next, title: ref.current.recording.title });
      setNow(Date.now());
    } catch (failure) {
      setError(errorText(failure, TEXT.pause));
    }
  }, [setRecording]);

  const stop = useCallback(async () => {
    const running = ref.current.recording;
    if (!running || ref.current.activity) return;
    const seconds = elapsedMs(running, Date.now()) / 1000;
    setError('');
    setPage('artwork');
    setSelectedId(running.artworkId);
    setBusy(true);
    setRecording(null);
    setActivity({
      artworkId: running.artworkId,
      seconds,
      phase: 'save',
      done: 0,
      total: 0,
      bytes: 0,
      outputSeconds: 0,
      startedAt: Date.now(),
    });
    try {
      const path = await stopRecording(seconds);
      const take: TakeEntry = {
        artworkId: running.artworkId,
        path,
        recordedAt: running.startedAt,
        seconds,
        sealed: true,
        integrity: 'ok',
        aiUse: '',
      };
      setTakes((all) => [...all.filter((entry) => entry.path !== path), take]);
      setDiscardOpen(false);
      setActivity(null);
      setClipPath(path);
      setMode({ name: 'stopped', artworkId: running.artworkId, title: running.title, take: running.take, seconds, path });
      void loadLibrary();
      void openWindow();
    } catch (failure) {
      const text = errorText(failure, TEXT.stop);
      setError(text);
      setActivity(null);
      if (text === SEALING_FAILED || text.includes('file could not be finalized')) {
        setDiscardOpen(false);
        setPage('artwork');
        toTakes(running.artworkId, running.title);
        void loadLibrary();
      } else {
        setRecording(running);
      }
    } finally {
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadLibrary, setActivity, setBusy, setMode, setRecording]);

  // Removes a clip file; true when it went.
  const removeTake = useCallback(
    async (path: string): Promise<boolean> => {
      setError('');
      setBusy(true);
      try {
        await removeTakeCommand(path);
        await loadLibrary();
        return true;
      } catch (failure) {
        setError(errorText(failure, TEXT.remove));
        return false;
      } finally {
        setBusy(false);
      }
    },
    [loadLibrary, setBusy],
  );

  const showArtwork = (id: string) => {
    setSelectedId(id);
    setPage('artwork');
  };

  const keepStopped = useCallback(() => {
    const current = ref.current.mode;
    if (current.name !== 'stopped') return;
    showArtwork(current.artworkId);
    setHighlight(current.path);
    toTakes(current.artworkId, current.title);
    showNotice('Kept on this computer');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [showNotice]);

  // Queues an artwork for syncing; the sync run takes it from the queue.
  const queueSync = useCallback(
    (artworkId: string) => {
      sync.queue(artworkId, titleOf(artworkId));
      setSelectedId(artworkId);
      showNotice('Syncing to cloud');
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [showNotice, sync.queue],
  );

  const syncStopped = useCallback(() => {
    const current = ref.current.mode;
    if (current.name !== 'stopped') return;
    queueSync(current.artworkId);
    showArtwork(current.artworkId);
    setHighlight(current.path);
    toTakes(current.artworkId, current.title);
    showNotice('Syncing to cloud');
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [queueSync, showNotice]);

  const openDiscard = useCallback(() => setDiscardOpen(true), []);
  const closeDiscard = useCallback(() => setDiscardOpen(false), []);

  const confirmDiscard = useCallback(async () => {
    const current = ref.current.mode;
    if (current.name === 'stopped') {
      if (await removeTake(current.path)) {
        setDiscardOpen(false);
        showArtwork(current.artworkId);
        toTakes(current.artworkId, current.title);
        showNotice('Clip deleted');
      }
      return;
    }
    const running = ref.current.recording;
    if (!running) return;
    setError('');
    setBusy(true);
    setDiscarding(true);
    try {
      await discardRecording();
      setDiscardOpen(false);
      setRecording(null);
      showArtwork(running.artworkId);
      toTakes(running.artworkId, running.title);
      showNotice('Clip deleted');
      void loadLibrary();
    } catch (failure) {
      setError(errorText(failure, TEXT.discard));
    } finally {
      setDiscarding(false);
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadLibrary, removeTake, setBusy, setRecording, showNotice]);

  // ----- Artworks -----

  const openArtwork = useCallback(
    (artwork: Pick<Artwork, 'id' | 'title'>) => {
      setTrashId(null);
      setHighlight(null);
      showArtwork(artwork.id);
      setMoreOpen(false);
      setRenaming(false);
      setPickedClip(null);
      if (idleMode()) toTakes(artwork.id, artwork.title);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const openSettings = useCallback(() => {
    setPage('settings');
    setMoreOpen(false);
    setRenaming(false);
    if (idleMode()) setMode({ name: 'settings' });
    void orFalse(screenAccessGranted).then(setScreenAccess);
    void orFalse(inputAccessGranted).then(setInputAccess);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setMode]);

  const openNew = useCallback(() => {
    if (ref.current.recording || updaterIsLocked()) return;
    setError('');
    setTrashId(null);
    setNewOpen(true);
  }, []);
  const closeNew = useCallback(() => setNewOpen(false), []);

  const create = useCallback(async () => {
    const title = newTitle.trim();
    const current = ref.current.session;
    if (!title || ref.current.recording || ref.current.busy) return;
    setError('');
    if (!current) return;
    setBusy(true);
    try {
      const artwork = await accessToken(current).then((token) => createArtwork(token, title));
      const made: Artwork = { ...artwork, segments: Array.isArray(artwork.segments) ? artwork.segments : [] };
      setArtworks((all) => [made, ...all.filter((entry) => entry.id !== made.id)]);
      ref.current.artworks = [made, ...ref.current.artworks.filter((entry) => entry.id !== made.id)];
      setNewOpen(false);
      setNewTitle('');
      showArtwork(made.id);
      setRenaming(false);
      setMoreOpen(false);
      if (idleMode()) toTakes(made.id, made.title);
    } catch (failure) {
      setError(errorText(failure, TEXT.create));
    } finally {
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [newTitle, setBusy]);

  const rename = useCallback(
    async (artwork: Artwork, typed: string) => {
      const title = typed.trim();
      if (!title || title === artwork.title) {
        setRenaming(false);
        return;
      }
      const current = ref.current.session;
      if (!current) return;
      setBusy(true);
      setError('');
      try {
        const renamed = await accessToken(current).then((token) => renameArtwork(token, artwork.slug, title));
        const next = typeof renamed?.title === 'string' && renamed.title ? renamed.title : title;
        setArtworks((all) => all.map((entry) => (entry.id === artwork.id ? { ...entry, title: next } : entry)));
        const mode = ref.current.mode;
        if ((mode.name === 'takes' || mode.name === 'stopped') && mode.artworkId === artwork.id) setMode({ ...mode, title: next });
        const running = ref.current.recording;
        if (running?.artworkId === artwork.id) setRecording({ ...running, title: next });
        setRenaming(false);
      } catch (failure) {
        setError(errorText(failure, TEXT.rename));
      } finally {
        setBusy(false);
      }
    },
    [setBusy, setMode, setRecording],
  );

  const openTrash = useCallback((id: string) => {
    if (updaterIsLocked()) return;
    setMoreOpen(false);
    setTrashId(id);
  }, []);
  const closeTrash = useCallback(() => setTrashId(null), []);

  const confirmTrash = useCallback(async () => {
    const id = trashId;
    const current = ref.current.session;
    if (!id || !current || ref.current.busy) return;
    setBusy(true);
    setError('');
    try {
      await accessToken(current).then((token) => trashArtwork(token, id));
      const rest = ref.current.artworks.filter((artwork) => artwork.id !== id);
      setArtworks(rest);
      ref.current.artworks = rest;
      setTrashId(null);
      const next = orderOf(rest)[0] ?? null;
      setSelectedId(next?.id ?? null);
      setPage('artwork');
      if (idleMode()) {
        if (next) toTakes(next.id, next.title);
        else setMode({ name: 'home' });
      }
    } catch (failure) {
      setError(errorText(failure, TEXT.trash));
    } finally {
      setBusy(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trashId, orderOf, setBusy, setMode]);

  const reveal = useCallback(
    async (path?: string | null) => {
      let target = path ?? null;
      if (!target && selectedId) {
        const items = clipListOf(selectedId).items.filter((item) => item.path);
        target = items[items.length - 1]?.path ?? null;
      }
      if (!target) {
        showNotice('No recordings on this computer yet');
        return;
      }
      try {
        await revealRecording(target);
      } catch (failure) {
        setError(errorText(failure, TEXT.reveal));
      }
    },
    [clipListOf, selectedId, showNotice],
  );

  const openOnWeb = useCallback((id: string) => openAddress(`${settings.webOrigin}/library/${id}`), []);

  // ----- Settings -----

  const chooseQuality = useCallback((next: Quality) => {
    const name = ref.current.mode.name;
    if (ref.current.recording || ref.current.activity || name === 'stopped') return;
    writeQuality(next);
    setQualityState(next);
  }, []);

  const setMinimize = useCallback((on: boolean) => {
    writeMinimizeOnRecord(on);
    setMinimizeState(on);
  }, []);

  const allowScreen = useCallback(async () => setScreenAccess(await orFalse(requestScreenAccess)), []);
  const allowInput = useCallback(async () => setInputAccess(await orFalse(requestInputAccess)), []);

  const logOut = useCallback(async () => {
    if (updaterIsLocked()) return;
    setError('');
    try {
      await signOut();
    } catch {
      // The session ends here whatever the service answered.
    }
  }, []);

  const checkAgain = useCallback(async () => {
    if (await orFalse(screenAccessGranted)) setMode({ name: 'home' });
    else setRelaunchOffered(true);
  }, [setMode]);

  // ----- Links: tray, shortcuts, the chooser window, the live preview -----

  const syncTitle = (id: string, record?: SyncRecord) => titleOf(id) || record?.title || 'Artwork';
  const traySync: TraySync = useMemo(() => {
    const titled = (id: string) => artworks.find((a) => a.id === id)?.title || syncRecords[id]?.title || 'Artwork';
    const current = sync.current;
    const waiting: string[] = [];
    const failed: { id: string; title: string }[] = [];
    for (const [id, record] of Object.entries(syncRecords)) {
      if (record?.status === 'queued' && id !== current?.artworkId) waiting.push(titled(id));
      if (record?.status === 'failed') failed.push({ id, title: record.title || 'Artwork' });
    }
    if (!current && !waiting.length && !failed.length) return NO_SYNC;
    return {
      running: current ? { title: titled(current.artworkId), building: current.step === 'building' } : null,
      waiting,
      failed,
    };
  }, [artworks, syncRecords, sync.current]);

  const label = trayLabel({ discarding, recording, activity }, now);
  const sentLabel = useRef<string | null>(null);
  useEffect(() => {
    if (!inShell() || sentLabel.current === label) return;
    sentLabel.current = label;
    setTrayLabel(label).catch(() => {
      sentLabel.current = null;
    });
  }, [label]);

  const modeArtworkId = mode.name === 'stopped' || mode.name === 'takes' ? mode.artworkId : null;
  const menuText = useMemo(
    () =>
      JSON.stringify(
        trayModel({
          signedIn: session !== null,
          recording,
          modeArtworkId,
          selectedId,
          artworks: ordered,
          takes,
          sync: traySync,
        }),
      ),
    [session, recording, modeArtworkId, selectedId, ordered, takes, traySync],
  );
  const sentMenu = useRef<string | null>(null);
  useEffect(() => {
    if (!inShell() || sentMenu.current === menuText) return;
    sentMenu.current = menuText;
    setTrayMenu(JSON.parse(menuText) as unknown).catch(() => {
      sentMenu.current = null;
    });
  }, [menuText]);

  // What the tray menu, the shortcuts and the chooser ask for, read through
  // a ref so that the listeners stay registered once.
  const onTray = (text: unknown) => {
    const request = trayRequest(text);
    if (!request) return;
    const listed = request.id ? ref.current.artworks.find((artwork) => artwork.id === request.id) : undefined;
    switch (request.verb) {
      case 'pause':
        void togglePause();
        break;
      case 'stop':
        void stop();
        break;
      case 'discard':
        if (ref.current.recording) {
          setMode({ name: 'recording' });
          setPage('artwork');
          setDiscardOpen(true);
        }
        break;
      case 'web':
        void openAddress(`${settings.webOrigin}/library`);
        break;
      case 'screen': {
        if (ref.current.recording) break;
        const current = ref.current.mode;
        const id = current.name === 'stopped' || current.name === 'takes' ? current.artworkId : selectedRef.current;
        if (id) void openPicker(id, titleOf(id), 'record');
        break;
      }
      case 'new':
        openNew();
        break;
      case 'resume':
      case 'record':
        if (listed) void record(listed.id);
        break;
      case 'retry':
        if (request.id) sync.queue(request.id, syncTitle(request.id, readSyncRecords()[request.id]));
        break;
    }
  };

  const onShortcut = (name: unknown) => {
    if (name === 'pause') {
      void togglePause();
      return;
    }
    if (ref.current.recording) {
      void stop();
      return;
    }
    if (!ref.current.session) return;
    const last = mostRecentlyRecorded(ref.current.artworks, ref.current.takes);
    if (last) void record(last.id);
    else void openWindow();
  };

  const onChooserConfirm = (payload: unknown) => {
    if (ref.current.recording || ref.current.starting || updaterBlocksRecording() || !payload || typeof payload !== 'object') {
      return;
    }
    const sent = payload as Record<string, unknown>;
    const window = windowFrom(sent.window);
    if (typeof sent.artworkId !== 'string' || typeof sent.title !== 'string' || !window) return;
    const remember = sent.remember === true;
    setPicker((current) => (current ? { ...current, remember } : current));
    setError('');
    if (sent.select === true) {
      openNew();
      void openWindow();
      return;
    }
    if (ref.current.mode.name === 'stopped') return;
    const { artworkId, title } = sent;
    showArtwork(artworkId);
    if (remember) {
      const next = { ...readRememberedWindows(), [artworkId]: { app: window.app, title: window.title } };
      writeRememberedWindows(next);
      setRemembered(next);
    }
    toTakes(artworkId, title || titleOf(artworkId));
    void openWindow();
    void start(artworkId, title || titleOf(artworkId), window);
  };

  const handlers = useRef({ onTray, onShortcut, onChooserConfirm });
  handlers.current = { onTray, onShortcut, onChooserConfirm };
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  useEffect(() => {
    const stops = [
      listen<unknown>('tray-action', (text) => handlers.current.onTray(text)),
      listen<unknown>('shortcut', (name) => handlers.current.onShortcut(name)),
      listen<unknown>('chooser-confirm', (payload) => handlers.current.onChooserConfirm(payload)),
    ];
    return () => stops.forEach((unsubscribe) => unsubscribe());
  }, []);

  // The live picture of the recorded window while recording and not paused;
  // the last picture stays through a pause, a new recording starts blank.
  const recordingKey = recording ? `${recording.artworkId}:${recording.startedAt}` : '';
  useEffect(() => setPreview(null), [recordingKey]);
  useEffect(() => {
    if (!ticking || !inShell()) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      const visible = await panelVisible();
      if (visible) {
        const image = await recordingPreview().catch(() => null);
        if (live && typeof image === 'string' && image) {
          try {
            await pictureReady(image);
            if (live) setPreview(image);
          } catch {
            // A picture that does not decode is skipped; the next poll tries again.
          }
        }
      }
      if (live) timer = setTimeout(() => void poll(), visible ? PREVIEW_VISIBLE_MS : PREVIEW_HIDDEN_MS);
    };
    void poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [ticking, recordingKey]);

  // The artwork's window thumbnail, refreshed while its page shows and
  // nothing is recording.
  const shownId = page === 'artwork' ? selectedId : null;
  const shownWindow = shownId ? (runWindows[shownId] ?? remembered[shownId] ?? null) : null;
  const shownApp = shownWindow?.app ?? null;
  const shownTitle = shownWindow?.title ?? '';
  const isRecording = recording !== null;
  useEffect(() => {
    if (!shownId || shownApp === null || isRecording || !inShell()) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      const visible = await panelVisible();
      if (visible) {
        let windows: WindowRecord[] = [];
        try {
          const listed = await listWindows();
          windows = Array.isArray(listed) ? listed : [];
        } catch {
          windows = [];
        }
        const found = rememberedMatch(windows, { app: shownApp, title: shownTitle });
        if (live && found) {
          setRunWindows((all) =>
            all[shownId]?.id === found.id && all[shownId]?.thumbnail === found.thumbnail ? all : { ...all, [shownId]: found },
          );
        }
      }
      if (live) timer = setTimeout(() => void poll(), visible ? THUMBNAIL_VISIBLE_MS : THUMBNAIL_HIDDEN_MS);
    };
    void poll();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [shownId, shownApp, shownTitle, isRecording]);

  // Escape closes one thing, the topmost first.
  const escape = useCallback((): boolean => {
    if (picker) return setPicker(null), true;
    if (newOpen) return setNewOpen(false), true;
    if (trashId) return setTrashId(null), true;
    if (discardOpen) return setDiscardOpen(false), true;
    if (moreOpen) return setMoreOpen(false), true;
    if (renaming) return setRenaming(false), true;
    return false;
  }, [picker, newOpen, trashId, discardOpen, moreOpen, renaming]);

  // The window of an artwork: the recording's, this run's, or the remembered.
  const windowOf = useCallback(
    (id: string): { app: string; text: string; thumbnail: string | null; known: boolean } => {
      const only = 'Only this window is recorded';
      if (recording?.artworkId === id) {
        const [app, ...rest] = recording.source.split(' · ');
        return {
          app: app || 'Recording',
          text: rest.join(' · ') || only,
          thumbnail: recording.shot || runWindows[id]?.thumbnail || null,
          known: true,
        };
      }
      const used = runWindows[id] ?? null;
      const memory = used ?? remembered[id] ?? null;
      if (memory) {
        return { app: memory.app, text: memory.title || only, thumbnail: runWindows[id]?.thumbnail || null, known: true };
      }
      return { app: 'Choose a window', text: only, thumbnail: null, known: false };
    },
    [recording, runWindows, remembered],
  );

  return {
    mode,
    setMode,
    session,
    profile,
    imageToken,
    artworks: ordered,
    takes,
    loaded,
    error,
    setError,
    clearError,
    notice,
    selected,
    page,
    search,
    setSearch,
    recording,
    clipPath,
    activity,
    busy: busy || updaterLocked,
    // For starting, stopping and discarding a recording, which an update's
    // download does not hold.
    recordingBusy: busy || updaterHoldsRecording,
    // An action of the panel's own is under way (the updater aside).
    actionBusy: busy,
    starting,
    facts,
    // The sync queue's records and current run, for the tray's notes.
    sync,
    now,
    preview,
    clipListOf,
    problemOf,
    windowOf,
    quality,
    chooseQuality,
    minimize,
    setMinimize,
    screenAccess,
    inputAccess,
    allowScreen,
    allowInput,
    relaunchOffered,
    picker,
    openPicker,
    closePicker,
    pickWindow,
    setPickerRemember,
    refreshPicker,
    useWindow,
    record,
    togglePause,
    stop,
    keepStopped,
    syncStopped,
    queueSync,
    removeTake,
    discardOpen,
    discarding,
    openDiscard,
    closeDiscard,
    confirmDiscard,
    moreOpen,
    setMoreOpen,
    renaming,
    setRenaming,
    rename,
    trashId,
    openTrash,
    closeTrash,
    confirmTrash,
    newOpen,
    newTitle,
    setNewTitle,
    openNew,
    closeNew,
    create,
    highlight,
    pickedClip,
    setPickedClip,
    showNotice,
    openArtwork,
    openSettings,
    reveal,
    openOnWeb,
    logOut,
    checkAgain,
    loadLibrary,
    escape,
  };
}

export type PanelState = ReturnType<typeof usePanel>;
