// The sync records kept per artwork and the pending signed uploads, as far
// as the clip list and the panel read them. The sync run itself writes them.

import type { Segment } from '../account/api';
import { segmentIdOf, type ClipLink } from '../clips/list';
import { readObject, UPLOADS_KEY, writeObject } from '../shell/storage';
import { artworkTransfers } from './transfers';

export interface SyncRecord {
  // 'queued', 'done' or 'failed'; a stored record may hold anything.
  status: string;
  title?: string;
  takes?: string[];
  counted?: string[];
  linked?: ClipLink[];
  message?: string;
  // Why a failed run stopped: "clips" when the clips themselves held it back
  // (changed, unconfirmed, recorded before the uploaded ones, none), so that
  // the page can tell when the clips no longer do.
  cause?: string;
  // The account whose sync this is (its user id); records kept before
  // accounts were told apart have none until their account's library
  // names the artwork.
  owner?: string;
  at?: number;
}

export const readSyncRecords = () => readObject<SyncRecord>(UPLOADS_KEY);

// The links that tie local clips to an artwork's uploaded segments: those of
// its sync record, and those of pending transfers whose segment was uploaded.
export function clipLinks(artworkId: string, record: SyncRecord | undefined, segments: readonly Segment[]): ClipLink[] {
  const links: ClipLink[] = [];
  for (const link of Array.isArray(record?.linked) ? record.linked : []) {
    if (link && typeof link.name === 'string' && typeof link.segmentId === 'string') links.push(link);
  }
  const uploaded = new Set(segments.map((segment) => segmentIdOf(segment.source)).filter(Boolean));
  for (const link of artworkTransfers(artworkId)) {
    if (uploaded.has(link.segmentId.toLowerCase())) links.push(link);
  }
  return links;
}

// ----- Changes -----
// Every change reads the stored records, changes the one artwork's record
// and writes the whole object back, so that a change made by another part
// of the page since the last read is never lost. Records are never removed;
// an artwork keeps its place in the object from the first time it was added.

export type SyncRecords = Record<string, SyncRecord | undefined>;

const names = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((n): n is string => typeof n === 'string') : [];
const linksOf = (list: unknown): ClipLink[] =>
  Array.isArray(list)
    ? (list as unknown[]).filter(
        (link): link is ClipLink =>
          !!link &&
          typeof link === 'object' &&
          typeof (link as ClipLink).name === 'string' &&
          typeof (link as ClipLink).segmentId === 'string',
      )
    : [];

function adding(list: string[], more: readonly string[]): string[] {
  const out = [...list];
  for (const name of more) if (!out.includes(name)) out.push(name);
  return out;
}

// One entry per segment id.
function linking(list: ClipLink[], more: readonly ClipLink[]): ClipLink[] {
  const out = [...list];
  for (const link of more) if (!out.some((entry) => entry.segmentId === link.segmentId)) out.push(link);
  return out;
}

export interface RecordChange {
  status?: 'queued' | 'done' | 'failed';
  title?: string;
  takes?: readonly string[];
  counted?: readonly string[];
  linked?: readonly ClipLink[];
  message?: string;
  cause?: 'clips';
  owner?: string;
}

// The record after a change: lists grow, never shrink; the message is kept
// only on a failed record.
export function changedRecord(before: SyncRecord | undefined, change: RecordChange, now: number): SyncRecord {
  const status =
    change.status ??
    (before?.status === 'queued' || before?.status === 'done' || before?.status === 'failed'
      ? before.status
      : 'queued');
  const record: SyncRecord = {
    status,
    title: change.title ?? (typeof before?.title === 'string' ? before.title : ''),
    takes: adding(names(before?.takes), change.takes ?? []),
    counted: adding(names(before?.counted), change.counted ?? []),
    linked: linking(linksOf(before?.linked), change.linked ?? []),
    at: now,
  };
  const owner = change.owner ?? before?.owner;
  if (typeof owner === 'string' && owner) record.owner = owner;
  if (status === 'failed') {
    record.message = change.message ?? (typeof before?.message === 'string' ? before.message : '');
    const cause = change.message !== undefined ? change.cause : before?.cause;
    if (cause === 'clips') record.cause = cause;
  }
  return record;
}

export function writeSyncRecords(records: SyncRecords): void {
  writeObject(UPLOADS_KEY, records);
}

// Applies a change to the stored records and returns all of them.
export function changeSyncRecord(artworkId: string, change: RecordChange, now = Date.now()): SyncRecords {
  const records: SyncRecords = readSyncRecords();
  records[artworkId] = changedRecord(records[artworkId], change, now);
  writeSyncRecords(records);
  return records;
}
