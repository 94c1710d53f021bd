// What the tray shows: its label beside the icon and the model its menu is
// built from. Both are worked out from the panel's state; the panel sends
// them only when they change.

import { phaseName, trayClock } from '../shell/format';
import type { RecordingRecord, TakeEntry } from '../shell/contract';
import type { Activity } from '../recording/activity';
import { elapsedMs } from '../recording/clock';

export interface TrayArtwork {
  id: string;
  title: string;
}

export interface TrayModel {
  recording: { title: string; detail: string; paused: boolean } | null;
  resume: TrayArtwork | null;
  selectedId: string | null;
  artworks: TrayArtwork[];
  notes: string[];
  retry: TrayArtwork[];
}

// Where the sync stands, as the tray tells it: the artwork being synced
// now (and whether it is building its time-lapse), the titles of those
// waiting, and those whose last sync failed.
export interface TraySync {
  running: { title: string; building: boolean } | null;
  waiting: string[];
  failed: TrayArtwork[];
}

export const NO_SYNC: TraySync = { running: null, waiting: [], failed: [] };

export function trayLabel(
  state: { discarding: boolean; recording: RecordingRecord | null; activity: Activity | null },
  now: number,
): string {
  if (state.discarding) return '';
  if (state.recording) return state.recording.pausedAt !== null ? 'Paused' : trayClock(elapsedMs(state.recording, now));
  if (state.activity) return phaseName(state.activity.phase);
  return '';
}

// The listed artwork whose newest clip on this computer is the newest of
// all; an artwork that is no longer listed cannot be recorded again.
export function mostRecentlyRecorded<A extends TrayArtwork>(
  artworks: readonly A[],
  takes: readonly Pick<TakeEntry, 'artworkId' | 'recordedAt'>[],
): A | null {
  let best: A | null = null;
  let bestAt = -Infinity;
  for (const take of takes) {
    if (!(take.recordedAt > bestAt)) continue;
    const artwork = artworks.find((entry) => entry.id === take.artworkId);
    if (!artwork) continue;
    best = artwork;
    bestAt = take.recordedAt;
  }
  return best;
}

export interface TrayState {
  signedIn: boolean;
  recording: RecordingRecord | null;
  // The artwork of the stopped clip or of the artwork page, when the mode
  // has one.
  modeArtworkId: string | null;
  selectedId: string | null;
  // In recent order.
  artworks: readonly TrayArtwork[];
  takes: readonly Pick<TakeEntry, 'artworkId' | 'recordedAt'>[];
  sync: TraySync;
}

export function trayModel(state: TrayState): TrayModel {
  const { recording, signedIn, sync } = state;
  const resume = signedIn ? mostRecentlyRecorded(state.artworks, state.takes) : null;
  const notes: string[] = [];
  if (sync.running) {
    notes.push(
      sync.running.building ? `Building time-lapse for ${sync.running.title}` : `Uploading ${sync.running.title}`,
    );
  }
  for (const title of sync.waiting) notes.push(`Waiting to upload ${title}`);
  return {
    recording: recording
      ? {
          title: recording.title,
          detail: `Clip ${recording.take} · ${recording.source}`,
          paused: recording.pausedAt !== null,
        }
      : null,
    resume: resume ? { id: resume.id, title: resume.title } : null,
    selectedId: signedIn ? (state.modeArtworkId ?? recording?.artworkId ?? state.selectedId ?? null) : null,
    artworks: signedIn ? state.artworks.map(({ id, title }) => ({ id, title })) : [],
    notes,
    retry: sync.failed.map(({ id, title }) => ({ id, title })),
  };
}

// A tray request: the verb before the first ":" and the artwork id after it.
export function trayRequest(text: unknown): { verb: string; id: string } | null {
  if (typeof text !== 'string') return null;
  const at = text.indexOf(':');
  if (at < 0) return { verb: text, id: '' };
  const rest = text.slice(at + 1);
  const end = rest.indexOf(':');
  return { verb: text.slice(0, at), id: end < 0 ? rest : rest.slice(0, end) };
}
