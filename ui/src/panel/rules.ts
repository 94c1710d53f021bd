// The panel's rules that depend only on what is going on: which controls
// show, which are enabled, and what the badge, time code and rows say.

import type { ClipList } from '../clips/list';
import type { Activity } from '../recording/activity';
import { elapsedMs } from '../recording/clock';
import type { StoppedClip } from '../recording/store';
import type { RecordingRecord } from '../shell/contract';
import { clipCount, clipLength, phaseName, recordingClock } from '../shell/format';
import { awaitingReply } from '../sync/gauge';

export interface Facts {
  busy: boolean;
  // Busy for recordings: an update's download does not count; when absent,
  // busy stands for it.
  recordingBusy?: boolean;
  recording: RecordingRecord | null;
  // The stop's saving of a clip.
  activity: Activity | null;
  // A sync run's reading, condensing and uploading; it never holds back a
  // recording, a stop or the stopped clip.
  syncActivity?: Activity | null;
  stopped: StoppedClip | null;
  // Artworks being synced now or waiting in the sync queue.
  syncing: ReadonlySet<string>;
}

export type PageState = 'recording' | 'stopped' | 'activity' | 'ready';

export function pageState(facts: Facts, artworkId: string): PageState {
  if (facts.recording?.artworkId === artworkId) return 'recording';
  if (facts.stopped?.artworkId === artworkId) return 'stopped';
  if (facts.activity?.artworkId === artworkId) return 'activity';
  return 'ready';
}

// The artwork's own work under way: its clip saving, else its sync.
const ownActivity = (facts: Facts, artworkId: string) =>
  facts.activity?.artworkId === artworkId
    ? facts.activity
    : facts.syncActivity?.artworkId === artworkId
      ? facts.syncActivity
      : null;

export function badgeText(facts: Facts, artworkId: string): string {
  if (facts.recording?.artworkId === artworkId) return facts.recording.pausedAt !== null ? 'Paused' : 'Recording';
  const activity = ownActivity(facts, artworkId);
  if (activity) return phaseName(activity.phase);
  if (facts.stopped?.artworkId === artworkId) return 'Stopped';
  if (facts.syncing.has(artworkId)) return 'Syncing';
  return 'Ready';
}

const PHASE_LABEL: Record<string, string> = { lapse: 'Lapse', up: 'Sync', read: 'Read', save: 'Save' };

export function timeCode(facts: Facts, artworkId: string, now: number): { time: string; label: string } {
  if (facts.recording?.artworkId === artworkId) {
    return {
      time: recordingClock(elapsedMs(facts.recording, now)),
      label: facts.recording.pausedAt !== null ? 'Paused' : 'Rec',
    };
  }
  const activity = ownActivity(facts, artworkId);
  if (activity) return { time: clipLength(activity.seconds), label: PHASE_LABEL[activity.phase] ?? 'Sync' };
  if (facts.stopped?.artworkId === artworkId) return { time: clipLength(facts.stopped.seconds), label: 'Stopped' };
  return { time: '00:00', label: facts.syncing.has(artworkId) ? 'Syncing' : 'Ready' };
}

// Record waits only while anything records or a stop saves its clip. A sync
// goes on beside a recording, and a stopped clip is kept by the next one.
export const recordDisabled = (facts: Facts) =>
  (facts.recordingBusy ?? facts.busy) || facts.recording !== null || facts.activity !== null;

// Stop is held only by an install or an action of the panel's own: never
// by a sync.
export const stopDisabled = (facts: Facts) => facts.recordingBusy ?? facts.busy;

// The artwork's clips to send: its new clips and the stopped clip.
export function syncCount(facts: Facts, artworkId: string, list: Pick<ClipList, 'fresh'>): number {
  const stoppedExtra =
    facts.stopped?.artworkId === artworkId && !list.fresh.some((item) => item.path === facts.stopped?.path) ? 1 : 0;
  return list.fresh.length + stoppedExtra;
}

export const syncDisabled = (facts: Facts, artworkId: string, count: number, problem: string) =>
  count <= 0 || facts.syncing.has(artworkId) || problem !== '';

export const stoppedSyncDisabled = (facts: Facts, artworkId: string, problem: string) =>
  facts.busy || problem !== '' || facts.syncing.has(artworkId);

export const changeWindowDisabled = (facts: Facts, artworkId: string) =>
  facts.busy || facts.recording?.artworkId === artworkId || ownActivity(facts, artworkId) !== null;

export const qualityDisabled = (facts: Facts, artworkId: string) =>
  pageState(facts, artworkId) !== 'ready' || facts.syncing.size > 0 || (facts.syncActivity ?? null) !== null;

export const trashDisabled = (facts: Facts, artworkId: string) =>
  facts.busy ||
  facts.recording?.artworkId === artworkId ||
  ownActivity(facts, artworkId) !== null ||
  facts.stopped?.artworkId === artworkId;

export const newArtworkDisabled = (facts: Facts) => facts.busy || facts.recording !== null;

// The open tile stands for the clip being made or just made.
export function openTileShown(facts: Facts, artworkId: string): boolean {
  const state = pageState(facts, artworkId);
  return state !== 'ready';
}

// Items of the list without the open clip, plus the open tile.
export function shownClipCount(facts: Facts, artworkId: string, list: Pick<ClipList, 'items'>): number {
  const openPath = facts.stopped?.artworkId === artworkId ? facts.stopped.path : null;
  const listed = list.items.filter((item) => openPath === null || item.path !== openPath).length;
  return listed + (openTileShown(facts, artworkId) ? 1 : 0);
}

export interface RowStatus {
  text: string;
  dot?: 'pulse' | 'still';
  tooltip?: string;
  count?: number;
}

export function rowStatus(
  facts: Facts,
  artworkId: string,
  list: Pick<ClipList, 'items' | 'fresh'>,
  now: number,
): RowStatus {
  const recording = facts.recording;
  if (recording?.artworkId === artworkId) {
    return recording.pausedAt !== null
      ? { text: 'Paused', dot: 'still', tooltip: 'Paused' }
      : { text: recordingClock(elapsedMs(recording, now)), dot: 'pulse', tooltip: 'Recording' };
  }
  const activity = ownActivity(facts, artworkId);
  if (activity) {
    // No "100%" while the web application has yet to take the clip.
    const percent =
      activity.total > 0 && !awaitingReply(activity)
        ? ` ${Math.min(100, Math.round((activity.done / activity.total) * 100))}%`
        : '';
    return { text: `${phaseName(activity.phase)}${percent}` };
  }
  if (facts.stopped?.artworkId === artworkId) return { text: 'To sync', count: 1 };
  if (facts.syncing.has(artworkId)) return { text: 'Syncing' };
  const fresh = list.fresh.length;
  return fresh > 0 ? { text: clipCount(list.items.length), count: fresh } : { text: clipCount(list.items.length) };
}

// How many time-stamps are still to come, and when they are asked for.
export function waitingStampsText(waiting: number, on: boolean): string {
  const count = waiting === 1 ? '1 time-stamp is' : `${waiting} time-stamps are`;
  return on
    ? `${count} still to come. Brivon asks again when it next starts.`
    : `${count} still to come. Brivon asks for them once time-stamps are on.`;
}
