// One numbered list of an artwork's clips, merged from the segments the web
// application holds and the takes on this computer.

import type { Segment } from '../account/api';
import type { TakeEntry } from '../shell/contract';

export type ClipState = 'online' | 'remote' | 'new' | 'early';

export interface ClipItem {
  name: string;
  recordedAt: number;
  seconds: number;
  state: ClipState;
  path: string | null;
  integrity: string;
  aiUse: string | null;
  // Saved from a recording that no stop sealed: nothing vouches for it.
  recovered: boolean;
  n: number;
}

export interface ClipList {
  items: ClipItem[];
  online: ClipItem[];
  fresh: ClipItem[];
  remote: ClipItem[];
  early: ClipItem[];
  seconds: number;
  lastAt: number;
}

// A local clip name tied to the uploaded segment it became.
export interface ClipLink {
  name: string;
  segmentId: string;
}

const SEGMENT_NAME = /^segment-([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.mp4$/i;

// The segment id carried in a source name such as "segment-<uuid>.mp4".
export function segmentIdOf(source: string): string | null {
  const match = SEGMENT_NAME.exec(source);
  return match ? (match[1] ?? '').toLowerCase() : null;
}

// The last component of a path, split at either kind of slash.
export function takeName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? '';
}

const parsedTime = (text: string) => {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
};

const finite = (value: unknown, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

const collator = new Intl.Collator();

export function buildClipList(
  segments: readonly Segment[],
  takes: readonly TakeEntry[],
  links: readonly ClipLink[] = [],
): ClipList {
  const byName = new Map<string, TakeEntry>();
  for (const take of takes) {
    const name = takeName(take.path);
    if (!byName.has(name)) byName.set(name, take);
  }
  const nameBySegment = new Map<string, string>();
  for (const link of links) {
    const id = link.segmentId.toLowerCase();
    if (!nameBySegment.has(id)) nameBySegment.set(id, link.name);
  }
  const linkedNames = new Set(links.map((link) => link.name));
  const sourceNames = new Set(segments.map((segment) => segment.source));

  const localFor = (segment: Segment): TakeEntry | undefined => {
    const direct = byName.get(segment.source);
    if (direct) return direct;
    const id = segmentIdOf(segment.source);
    const linked = id ? nameBySegment.get(id) : undefined;
    return linked !== undefined ? byName.get(linked) : undefined;
  };

  const items: Omit<ClipItem, 'n'>[] = [];
  let boundary = Number.NEGATIVE_INFINITY;
  for (const segment of segments) {
    const local = localFor(segment);
    const recordedAt = local ? finite(local.recordedAt, 0) : parsedTime(segment.recordedAt);
    boundary = recordedAt;
    items.push({
      name: segment.source,
      recordedAt,
      seconds: finite(segment.seconds, 0),
      state: local ? 'online' : 'remote',
      path: local ? local.path : null,
      integrity: local?.integrity || 'ok',
      aiUse: local?.aiUse ?? null,
      recovered: local?.recovered === true,
    });
  }
  for (const take of takes) {
    const name = takeName(take.path);
    if (sourceNames.has(name) || linkedNames.has(name)) continue;
    const recordedAt = finite(take.recordedAt, 0);
    items.push({
      name,
      recordedAt,
      seconds: finite(take.seconds, 0),
      state: recordedAt < boundary ? 'early' : 'new',
      path: take.path,
      integrity: take.integrity || 'ok',
      aiUse: take.aiUse ?? null,
      recovered: take.recovered === true,
    });
  }
  items.sort((a, b) => a.recordedAt - b.recordedAt || collator.compare(a.name, b.name));
  const numbered = items.map((item, index) => ({ ...item, n: index + 1 }));
  return {
    items: numbered,
    online: numbered.filter((item) => item.state === 'online'),
    fresh: numbered.filter((item) => item.state === 'new'),
    remote: numbered.filter((item) => item.state === 'remote'),
    early: numbered.filter((item) => item.state === 'early'),
    seconds: numbered.reduce((sum, item) => sum + item.seconds, 0),
    lastAt: numbered.length ? (numbered[numbered.length - 1]?.recordedAt ?? 0) : 0,
  };
}
