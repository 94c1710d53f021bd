// Shapes of what the backend answers and sends.

export interface WindowRecord {
  id: number;
  app: string;
  title: string;
  width: number;
  height: number;
  thumbnail: string;
}

export interface TakeEntry {
  artworkId: string;
  path: string;
  recordedAt: number;
  seconds: number;
  sealed: boolean;
  integrity: 'ok' | 'changed' | 'unconfirmed' | string;
  aiUse: string;
  // Saved from a recording that no stop sealed (killed, out of room).
  recovered?: boolean;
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

export interface StartRecordingArgs {
  artworkId: string;
  windowId: number;
  microphone: boolean;
  systemAudio: boolean;
  showsCursor: boolean;
  quality: string;
  title: string;
  source: string;
  shot: string | null;
  take: number;
  startedAt: number;
}

export interface PreparedSegment {
  captureHash: string;
  uploadPath: string;
  uploadHash: string;
  aiUse: string;
  seconds: number;
  bytes: number;
  // Whether a seal vouched for the clip; an unsealed clip's manifest says so.
  sealed?: boolean;
}

export interface ChooserSession {
  artworkId: string;
  title: string;
  rememberedApp: string | null;
  rememberedTitle: string | null;
  select: boolean;
}

// The update a check found: its version and release notes.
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
  phase: 'save' | 'read' | 'lapse' | 'up' | string;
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
