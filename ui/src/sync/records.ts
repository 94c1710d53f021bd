// The sync records kept per artwork and the pending signed uploads, as far
// as the clip list and the panel read them. The sync run itself writes them.

import type { Segment } from '../account/api';
import { segmentIdOf, type ClipLink } from '../clips/list';
import { readObject, TRANSFER_PREFIX, UPLOADS_KEY } from '../shell/storage';

export interface SyncRecord {
  status: 'queued' | 'done' | 'failed' | string;
  title?: string;
  takes?: string[];
  counted?: string[];
  linked?: ClipLink[];
  message?: string;
  at?: number;
}

export const readSyncRecords = () => readObject<SyncRecord>(UPLOADS_KEY);

// Pending transfers are small; anything larger is not one of ours.
const TRANSFER_LIMIT = 64 * 1024;

function storedTransfers(artworkId: string): ClipLink[] {
  const links: ClipLink[] = [];
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch {
    return links;
  }
  const middle = `:${artworkId}:`;
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (!key || !key.startsWith(TRANSFER_PREFIX)) continue;
    const rest = key.slice(TRANSFER_PREFIX.length);
    const at = rest.indexOf(middle);
    if (at < 0) continue;
    const name = rest.slice(at + middle.length);
    const text = storage.getItem(key);
    if (!name || !text || text.length > TRANSFER_LIMIT) continue;
    try {
      const value: unknown = JSON.parse(text);
      const segmentId = (value as { segmentId?: unknown } | null)?.segmentId;
      if (typeof segmentId === 'string' && segmentId) links.push({ name, segmentId });
    } catch {
      // Not a transfer this page can read: no link.
    }
  }
  return links;
}

// The links that tie local clips to an artwork's uploaded segments: those of
// its sync record, and those of pending transfers whose segment was uploaded.
export function clipLinks(artworkId: string, record: SyncRecord | undefined, segments: readonly Segment[]): ClipLink[] {
  const links: ClipLink[] = [];
  for (const link of Array.isArray(record?.linked) ? record.linked : []) {
    if (link && typeof link.name === 'string' && typeof link.segmentId === 'string') links.push(link);
  }
  const uploaded = new Set(segments.map((segment) => segmentIdOf(segment.source)).filter(Boolean));
  for (const link of storedTransfers(artworkId)) {
    if (uploaded.has(link.segmentId.toLowerCase())) links.push(link);
  }
  return links;
}
