// One wrapper per backend command. Each sends exactly its own keys (a key
// whose value is undefined is dropped) and hands back the command's result.
// Outside the desktop shell a wrapper either answers a fixed default or
// fails with the outside-the-shell sentence.

import { OUTSIDE_SHELL_TEXT, shell } from './bridge';
import { listen } from './events';
import type {
  ChooserSession,
  PreparedSegment,
  RecordingRecord,
  StartRecordingArgs,
  TakeEntry,
  UpdateCheck,
  UpdateProgress,
  WindowRecord,
} from './types';

type Args = Record<string, unknown>;

function defined(args: Args): Args {
  const out: Args = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

// Calls a command that only makes sense inside the shell.
function call<T>(command: string, args: Args = {}): Promise<T> {
  const bridge = shell();
  if (!bridge) return Promise.reject(new Error(OUTSIDE_SHELL_TEXT));
  return bridge.invoke(command, defined(args)) as Promise<T>;
}

// Calls a command that has a fixed answer outside the shell.
function callOr<T>(fallback: T, command: string, args: Args = {}): Promise<T> {
  const bridge = shell();
  if (!bridge) return Promise.resolve(fallback);
  return bridge.invoke(command, defined(args)) as Promise<T>;
}

export const listWindows = () => call<WindowRecord[]>('list_windows');
export const listTakes = (artworkId?: string) => callOr<TakeEntry[]>([], 'list_takes', { artworkId });
export const recordingPreview = () => callOr<string | null>(null, 'recording_preview');
export const startRecording = (args: StartRecordingArgs) => call<string>('start_recording', { ...args });
export const currentRecording = () => callOr<RecordingRecord | null>(null, 'current_recording');
export const setRecordingPaused = (paused: boolean, pausedMs: number, pausedAt: number | null) =>
  call<null>('set_recording_paused', { paused, pausedMs, pausedAt });
// The recording's elapsed seconds, rounded to a whole number, never below 0.
export const stopRecording = (seconds: number) =>
  call<string>('stop_recording', { seconds: Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0)) });
export const discardRecording = () => call<null>('discard_recording');
export const recorderPublicKey = () => call<string>('recorder_public_key');
export const prepareSegmentFile = (path: string) => call<PreparedSegment>('prepare_segment_file', { path });
export const signMessage = (message: string) => call<string>('sign_message', { message });
export const uploadSegment = (args: { path: string; url: string; token: string; manifest: string; signature: string }) =>
  call<null>('upload_segment', { ...args });
export function revealRecording(path: string): Promise<null> {
  if (!path) return Promise.resolve(null);
  return callOr<null>(null, 'reveal_recording', { path });
}
export const removeTake = (path: string) => call<null>('remove_take', { path });
export const setTrayLabel = (label: string) => callOr<null>(null, 'set_tray_label', { label });
export const setTrayMenu = (model: unknown) => callOr<null>(null, 'set_tray_menu', { model });
export const screenAccessGranted = () => callOr<boolean>(true, 'screen_access_granted');
export const requestScreenAccess = () => callOr<boolean>(true, 'request_screen_access');
export const inputAccessGranted = () => callOr<boolean>(true, 'input_access_granted');
export const requestInputAccess = () => callOr<boolean>(true, 'request_input_access');
export const openWindow = () => callOr<null>(null, 'open_window');
export const hideWindow = () => callOr<null>(null, 'hide_window');
export const chooserSession = () => callOr<ChooserSession | null>(null, 'chooser_session');
export const relaunch = () => callOr<null>(null, 'relaunch');
export const glassActive = (label: string) => call<boolean>('glass_active', { label });

// The system's privacy page for screen capture; a browser can only be sent
// to the settings address.
export const SCREEN_SETTINGS_ADDRESS = 'ms-settings:privacy';
export function openScreenSettings(): Promise<null> {
  if (!shell()) {
    window.open(SCREEN_SETTINGS_ADDRESS, '_blank', 'noopener');
    return Promise.resolve(null);
  }
  return call<null>('open_screen_settings');
}

export const checkRecorderUpdate = () =>
  callOr<UpdateCheck>({ currentVersion: '', configured: false, update: null }, 'check_recorder_update');

// Ends the download of an install under way; the install then fails with
// the backend's cancel sentence. Outside the shell nothing downloads.
export const cancelRecorderUpdate = () => callOr<null>(null, 'cancel_recorder_update');

// Installs the update found by the last check. Download progress arrives
// through onProgress until the call ends either way.
export async function installRecorderUpdate(onProgress: (progress: UpdateProgress) => void): Promise<null> {
  if (!shell()) throw new Error(OUTSIDE_SHELL_TEXT);
  const stop = listen<UpdateProgress>('update-progress', onProgress);
  try {
    return await call<null>('install_recorder_update');
  } finally {
    stop();
  }
}
