// One sync run of one artwork: its takes read again, clips accepted by an
// earlier run that never heard the answer counted, the clip list decided,
// the new clips sent, and the record left "done" or "failed".

import type { Artwork, Segment } from '../account/api';
import { buildClipList, type ClipLink } from '../clips/list';
import type { Activity } from '../recording/activity';
import { errorText } from '../shell/errors';
import type { TakeEntry } from '../shell/contract';
import { decide, SYNC_TEXT } from './decide';
import { sendClips, type ClipToSend } from './exchange';
import { clipLinks, type RecordChange, type SyncRecord, type SyncRecords } from './records';
import { artworkTransfers } from './transfers';

export type RunStep = 'building' | 'uploading';

// What a run needs from the panel around it.
export interface RunContext {
  artwork(id: string): Artwork | undefined;
  record(id: string): SyncRecord | undefined;
  change(id: string, change: RecordChange): SyncRecords;
  listTakes(id: string): Promise<TakeEntry[]>;
  // Replaces the panel's local takes of one artwork.
  replaceTakes(id: string, takes: TakeEntry[]): void;
  step(id: string, step: RunStep): void;
  beginActivity(activity: Activity): void;
  token(): Promise<string>;
  reloadLibrary(): Promise<void>;
  // Adds a segment the web application has just accepted to the page's
  // library, until the library is read again.
  addSegment?(artworkId: string, segment: Segment): void;
  send?: typeof sendClips;
  now?: () => number;
}

export type RunOutcome = { status: 'done'; sent: string[] } | { status: 'failed'; message: string };

// The length a manifest gives a clip (see manifestText).
const wholeSeconds = (seconds: number | undefined) =>
  seconds !== undefined && Number.isFinite(seconds) ? Math.max(0, Math.round(seconds)) : 0;

// A run reads the library twice: as it begins, so that it decides from the
// segments the web application holds now, and as it ends. Each clip
// accepted in between is added to the page's library as it is accepted, so
// it shows as synced at once without reading the library again.
export async function runSync(artworkId: string, context: RunContext): Promise<RunOutcome> {
  const now = context.now ?? Date.now;
  const send = context.send ?? sendClips;
  const title = context.artwork(artworkId)?.title || context.record(artworkId)?.title || 'Artwork';
  context.step(artworkId, 'building');
  try {
    const [takes] = await Promise.all([context.listTakes(artworkId), context.reloadLibrary().catch(() => {})]);
    const artwork = context.artwork(artworkId);
    const own = (Array.isArray(takes) ? takes : []).filter((take) => take && take.artworkId === artworkId);
    context.replaceTakes(artworkId, own);

    // Clips whose upload was accepted but whose answer never reached the
    // record: their pending transfer names an uploaded segment.
    const segments = artwork?.segments ?? [];
    const sources = new Set(segments.map((segment) => segment.source));
    const recovered: ClipLink[] = artworkTransfers(artworkId).filter((transfer) =>
      sources.has(`segment-${transfer.segmentId}.mp4`),
    );
    if (recovered.length > 0) {
      context.change(artworkId, {
        status: 'queued',
        title,
        counted: recovered.map((link) => link.name),
        linked: recovered,
      });
    }

    const links = clipLinks(artworkId, context.record(artworkId), segments);
    const decision = decide(buildClipList(segments, own, links));
    if (decision.kind === 'fail') {
      context.change(artworkId, { status: 'failed', title, message: decision.text, cause: 'clips' });
      await context.reloadLibrary().catch(() => {});
      return { status: 'failed', message: decision.text };
    }
    if (decision.kind === 'done') {
      context.change(artworkId, { status: 'done', title });
      return { status: 'done', sent: [] };
    }

    const items = decision.items;
    context.step(artworkId, 'uploading');
    context.beginActivity({
      artworkId,
      seconds: items.reduce((sum, item) => sum + item.seconds, 0),
      phase: 'read',
      done: 0,
      total: 0,
      bytes: 0,
      outputSeconds: 0,
      startedAt: now(),
    });
    const token = await context.token();
    const accepted: string[] = [];
    const clips: ClipToSend[] = items.map((item) => ({ name: item.name, path: item.path, seconds: item.seconds }));
    await send(token, artworkId, clips, (name, segmentId) => {
      accepted.push(name);
      context.change(artworkId, { title, counted: [name], linked: [{ name, segmentId }] });
      // The clip shows as synced once the library names its segment, as the
      // web application will: named by its segment, timed now, as long as
      // the manifest said.
      context.addSegment?.(artworkId, {
        source: `segment-${segmentId}.mp4`,
        recordedAt: new Date(now()).toISOString(),
        seconds: wholeSeconds(clips.find((clip) => clip.name === name)?.seconds),
      });
    });
    const sent = items.map((item) => item.name);
    context.change(artworkId, { status: 'done', title, takes: sent, counted: accepted });
    await context.reloadLibrary().catch(() => {});
    return { status: 'done', sent };
  } catch (failure) {
    const message = errorText(failure, SYNC_TEXT.failed);
    context.change(artworkId, { status: 'failed', title, message });
    // The clips accepted before the failure show as synced once the
    // library names their segments.
    await context.reloadLibrary().catch(() => {});
    return { status: 'failed', message };
  }
}
