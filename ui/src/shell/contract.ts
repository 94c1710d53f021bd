// Generated from src/commands/contract.json by ui/scripts/contract.mjs; do not
// edit. The page-backend contract: answers and payloads as the backend sends
// them, arguments as the page sends them (a key that may be null may also be
// left out).

export interface WindowRecord {
  id: number;
  app: string;
  title: string;
  width: number;
  height: number;
  thumbnail: string | null;
}

export interface RecordingRecord {
  artworkId: string;
  title: string;
  source: string;
  shot: string | null;
  take: number;
  startedAt: number;
  pausedMs: number;
  pausedAt: number | null;
}

export interface TakeEntry {
  artworkId: string;
  path: string;
  recordedAt: number;
  seconds: number | null;
  sealed: boolean;
  integrity: 'ok' | 'changed' | 'unconfirmed';
  aiUse: string | null;
  recovered: boolean;
}

export interface ArtworkLapse {
  path: string;
  takes: string[];
  bytes: number;
  seconds: number;
}

export interface ExportedLapse {
  path: string;
  seconds: number;
  bytes: number;
}

export interface ExportProgress {
  artworkId: string;
  done: number;
  total: number;
}

export interface PreparedSegment {
  captureHash: string;
  uploadPath: string;
  uploadHash: string;
  aiUse: string | null;
  seconds: number;
  bytes: number;
  sealed: boolean;
}

export interface ProcessTake {
  name: string;
  recordedAt: number;
  seconds: number;
}

export interface TrayArtwork {
  id: string;
  title: string;
}

export interface TrayRecording {
  title: string;
  detail: string;
  paused: boolean;
}

export interface TrayModel {
  recording: TrayRecording | null;
  resume: TrayArtwork | null;
  selectedId: string | null;
  artworks: TrayArtwork[] | null;
  notes: string[] | null;
  retry: TrayArtwork[] | null;
}

export interface ChooserSession {
  artworkId: string;
  title: string;
  rememberedApp: string | null;
  rememberedTitle: string | null;
  select: boolean;
}

export interface UpdateInfo {
  version: string;
  notes: string | null;
}

export interface UpdateCheck {
  currentVersion: string;
  configured: boolean;
  update: UpdateInfo | null;
}

export interface ProgressPayload {
  phase: 'save' | 'read' | 'lapse' | 'up';
  done: number;
  total: number;
  bytes: number;
  outputSeconds: number;
}

export interface UpdateProgress {
  phase: 'downloading' | 'installing';
  downloaded: number;
  total: number | null;
}

export interface RecorderError {
  path: string;
  error: string;
  code: string;
  endedAt: number | null;
}

export interface DesktopFacts {
  trayShown: boolean;
  captureProblem: string | null;
  screenSettings: boolean;
}

export interface ChooserConfirm {
  artworkId: string;
  title: string;
  window: WindowRecord;
  showsCursor: boolean;
  microphone: boolean;
  systemAudio: boolean;
  remember: boolean;
  select: boolean;
}

export interface TimeStampStatus {
  authority: string | null;
  on: boolean;
  waiting: number;
}

export interface Commands {
  list_windows: {
    args: Record<string, never>;
    answer: WindowRecord[];
  };
  start_recording: {
    args: {
      artworkId: string;
      windowId: number;
      microphone: boolean;
      systemAudio: boolean;
      showsCursor: boolean;
      quality: string;
      title: string;
      source: string;
      shot?: string | null;
      take: number;
      startedAt: number;
    };
    answer: string;
  };
  current_recording: {
    args: Record<string, never>;
    answer: RecordingRecord | null;
  };
  set_recording_paused: {
    args: {
      paused: boolean;
      pausedMs: number;
      pausedAt?: number | null;
    };
    answer: null;
  };
  stop_recording: {
    args: {
      seconds: number;
    };
    answer: string;
  };
  discard_recording: {
    args: Record<string, never>;
    answer: null;
  };
  recording_preview: {
    args: Record<string, never>;
    answer: string | null;
  };
  screen_access_granted: {
    args: Record<string, never>;
    answer: boolean;
  };
  request_screen_access: {
    args: Record<string, never>;
    answer: boolean;
  };
  input_access_granted: {
    args: Record<string, never>;
    answer: boolean;
  };
  request_input_access: {
    args: Record<string, never>;
    answer: boolean;
  };
  list_takes: {
    args: {
      artworkId?: string | null;
    };
    answer: TakeEntry[];
  };
  open_take: {
    args: {
      path: string;
    };
    answer: null;
  };
  remove_take: {
    args: {
      path: string;
    };
    answer: null;
  };
  reveal_recording: {
    args: {
      path: string;
    };
    answer: null;
  };
  sign_message: {
    args: {
      message: string;
    };
    answer: string;
  };
  recorder_public_key: {
    args: Record<string, never>;
    answer: string;
  };
  prepare_timelapse: {
    args: {
      artworkId: string;
    };
    answer: ArtworkLapse;
  };
  find_timelapse: {
    args: {
      artworkId: string;
    };
    answer: ArtworkLapse | null;
  };
  export_timelapse: {
    args: {
      artworkId: string;
      title: string;
      seconds: number;
      endCard: boolean;
    };
    answer: ExportedLapse | null;
  };
  cancel_export: {
    args: Record<string, never>;
    answer: null;
  };
  prepare_segment_file: {
    args: {
      path: string;
    };
    answer: PreparedSegment;
  };
  upload_segment: {
    args: {
      path: string;
      url: string;
      token: string;
      manifest: string;
      signature: string;
    };
    answer: null;
  };
  upload_process: {
    args: {
      path: string;
      url: string;
      token: string;
      minutes: number;
      takes: ProcessTake[];
    };
    answer: null;
  };
  set_tray_label: {
    args: {
      label: string;
    };
    answer: null;
  };
  set_tray_menu: {
    args: {
      model: TrayModel;
    };
    answer: null;
  };
  open_window: {
    args: Record<string, never>;
    answer: null;
  };
  hide_window: {
    args: Record<string, never>;
    answer: null;
  };
  glass_active: {
    args: {
      label: string;
    };
    answer: boolean;
  };
  open_chooser: {
    args: {
      artworkId: string;
      title: string;
      rememberedApp?: string | null;
      rememberedTitle?: string | null;
      select: boolean;
    };
    answer: null;
  };
  chooser_session: {
    args: Record<string, never>;
    answer: ChooserSession | null;
  };
  open_screen_settings: {
    args: Record<string, never>;
    answer: null;
  };
  check_recorder_update: {
    args: Record<string, never>;
    answer: UpdateCheck;
  };
  install_recorder_update: {
    args: Record<string, never>;
    answer: null;
  };
  cancel_recorder_update: {
    args: Record<string, never>;
    answer: null;
  };
  relaunch: {
    args: Record<string, never>;
    answer: null;
  };
  desktop_facts: {
    args: Record<string, never>;
    answer: DesktopFacts;
  };
  set_time_stamps: {
    args: {
      on: boolean;
    };
    answer: TimeStampStatus;
  };
}

export type CommandName = keyof Commands;

export const COMMAND_NAMES: readonly CommandName[] = [
  'list_windows',
  'start_recording',
  'current_recording',
  'set_recording_paused',
  'stop_recording',
  'discard_recording',
  'recording_preview',
  'screen_access_granted',
  'request_screen_access',
  'input_access_granted',
  'request_input_access',
  'list_takes',
  'open_take',
  'remove_take',
  'reveal_recording',
  'sign_message',
  'recorder_public_key',
  'prepare_timelapse',
  'find_timelapse',
  'export_timelapse',
  'cancel_export',
  'prepare_segment_file',
  'upload_segment',
  'upload_process',
  'set_tray_label',
  'set_tray_menu',
  'open_window',
  'hide_window',
  'glass_active',
  'open_chooser',
  'chooser_session',
  'open_screen_settings',
  'check_recorder_update',
  'install_recorder_update',
  'cancel_recorder_update',
  'relaunch',
  'desktop_facts',
  'set_time_stamps',
];

export interface Events {
  'recorder-progress': ProgressPayload;
  'export-progress': ExportProgress;
  'recorder-error': RecorderError;
  'tray-action': string;
  shortcut: 'record' | 'pause';
  'update-progress': UpdateProgress;
  'chooser-refresh': null;
  'chooser-closed': null;
  'chooser-confirm': ChooserConfirm;
}

export type EventName = keyof Events;

// The codes a failed command may carry beside its sentence.
export type ErrorCode =
  | 'window-gone'
  | 'screen-access'
  | 'seal-failed'
  | 'not-finalized'
  | 'no-windows'
  | 'window-closed'
  | 'disk-full'
  | 'export-cancelled';
