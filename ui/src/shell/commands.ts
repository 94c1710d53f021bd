// One wrapper per backend command, typed by the contract. Each sends exactly
// its own keys (a key whose value is undefined is dropped) and hands back the
// command's answer. Outside the desktop shell a wrapper either answers a
// fixed default or fails with the outside-the-shell sentence.

import { OUTSIDE_SHELL_TEXT, shell } from './bridge';
import type {
  CommandName,
  Commands,
  DesktopFacts,
  TimeStampStatus,
  TrayModel,
  UpdateCheck,
  UpdateProgress,
} from './contract';
import { hasCode } from './errors';
import { listen } from './events';

type Args<K extends CommandName> = Commands[K]['args'];
type Answer<K extends CommandName> = Commands[K]['answer'];

export type StartRecordingArgs = Args<'start_recording'>;
export type UploadSegmentArgs = Args<'upload_segment'>;
export type ExportTimelapseArgs = Args<'export_timelapse'>;

function defined(args: object): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

// Calls a command that only makes sense inside the shell.
function call<K extends CommandName>(command: K, args: Args<K>): Promise<Answer<K>> {
  const bridge = shell();
  if (!bridge) return Promise.reject(new Error(OUTSIDE_SHELL_TEXT));
  return bridge.invoke(command, defined(args)) as Promise<Answer<K>>;
}

// Calls a command that has a fixed answer outside the shell.
function callOr<K extends CommandName>(fallback: Answer<K>, command: K, args: Args<K>): Promise<Answer<K>> {
  const bridge = shell();
  if (!bridge) return Promise.resolve(fallback);
  return bridge.invoke(command, defined(args)) as Promise<Answer<K>>;
}

// No window to record is an empty list here, not a failure.
export const listWindows = () =>
  call('list_windows', {}).catch((failure: unknown) => {
    if (hasCode(failure, 'no-windows')) return [];
    throw failure;
  });
export const listTakes = (artworkId?: string) => callOr([], 'list_takes', { artworkId });
export const recordingPreview = () => callOr(null, 'recording_preview', {});
export const startRecording = (args: StartRecordingArgs) => call('start_recording', args);
export const currentRecording = () => callOr(null, 'current_recording', {});
export const setRecordingPaused = (paused: boolean, pausedMs: number, pausedAt: number | null) =>
  call('set_recording_paused', { paused, pausedMs, pausedAt });
// The recording's elapsed seconds, rounded to a whole number, never below 0.
export const stopRecording = (seconds: number) =>
  call('stop_recording', { seconds: Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0)) });
export const discardRecording = () => call('discard_recording', {});
export const recorderPublicKey = () => call('recorder_public_key', {});
export const findTimelapse = (artworkId: string) => callOr(null, 'find_timelapse', { artworkId });
// Asks where to save (the desktop's own dialog), then exports; null when
// the person declined the dialog.
export const exportTimelapse = (args: ExportTimelapseArgs) => call('export_timelapse', args);
export const cancelExport = () => callOr(null, 'cancel_export', {});
export const prepareSegmentFile = (path: string) => call('prepare_segment_file', { path });
export const signMessage = (message: string) => call('sign_message', { message });
export const uploadSegment = (args: UploadSegmentArgs) => call('upload_segment', args);
export function revealRecording(path: string): Promise<null> {
  if (!path) return Promise.resolve(null);
  return callOr(null, 'reveal_recording', { path });
}
export const removeTake = (path: string) => call('remove_take', { path });
export const setTrayLabel = (label: string) => callOr(null, 'set_tray_label', { label });
export const setTrayMenu = (model: TrayModel) => callOr(null, 'set_tray_menu', { model });
export const screenAccessGranted = () => callOr(true, 'screen_access_granted', {});
export const requestScreenAccess = () => callOr(true, 'request_screen_access', {});
export const inputAccessGranted = () => callOr(true, 'input_access_granted', {});
export const requestInputAccess = () => callOr(true, 'request_input_access', {});
export const openWindow = () => callOr(null, 'open_window', {});
export const hideWindow = () => callOr(null, 'hide_window', {});
export const chooserSession = () => callOr(null, 'chooser_session', {});
export const relaunch = () => callOr(null, 'relaunch', {});
export const glassActive = (label: string) => call('glass_active', { label });

// Outside the shell the page says what it says on any desktop.
const ANY_DESKTOP: DesktopFacts = { trayShown: true, captureProblem: null, screenSettings: true };
export const desktopFacts = () => callOr(ANY_DESKTOP, 'desktop_facts', {});

// The person's choice of trusted time-stamps; the answer names the build's
// authority (none outside the shell) and how many are still to come.
const NO_AUTHORITY: TimeStampStatus = { authority: null, on: false, waiting: 0 };
export const setTimeStamps = (on: boolean) => callOr(NO_AUTHORITY, 'set_time_stamps', { on });

// The system's privacy page for screen capture; a browser can only be sent
// to the settings address.
export const SCREEN_SETTINGS_ADDRESS = 'ms-settings:privacy';
export function openScreenSettings(): Promise<null> {
  if (!shell()) {
    window.open(SCREEN_SETTINGS_ADDRESS, '_blank', 'noopener');
    return Promise.resolve(null);
  }
  return call('open_screen_settings', {});
}

const NO_UPDATER: UpdateCheck = { currentVersion: '', configured: false, update: null };
export const checkRecorderUpdate = () => callOr(NO_UPDATER, 'check_recorder_update', {});

// Ends the download of an install under way; the install then fails with
// the backend's cancel sentence. Outside the shell nothing downloads.
export const cancelRecorderUpdate = () => callOr(null, 'cancel_recorder_update', {});

// Installs the update found by the last check. Download progress arrives
// through onProgress until the call ends either way.
export async function installRecorderUpdate(onProgress: (progress: UpdateProgress) => void): Promise<null> {
  if (!shell()) throw new Error(OUTSIDE_SHELL_TEXT);
  const stop = listen('update-progress', onProgress);
  try {
    return await call('install_recorder_update', {});
  } finally {
    stop();
  }
}
