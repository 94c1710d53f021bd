// What a sync run does with an artwork's clip list: stop at a clip that
// cannot go, finish at once when nothing is new, or send the new clips.

import type { ClipItem, ClipList } from '../clips/list';

export const SYNC_TEXT = {
  changed: 'Changed after it was saved.',
  unconfirmed: 'Could not be confirmed.',
  nothing: 'Record a clip before finishing.',
  failed: 'The clip could not be uploaded.',
} as const;

// "clip 3"; "clips 2–5" for more than two numbers in a row; else
// "clips 1, 4 and 6".
export function clipNumbers(numbers: readonly number[]): string {
  const sorted = [...numbers].sort((a, b) => a - b);
  if (sorted.length === 1) return `clip ${sorted[0]}`;
  const first = sorted[0] ?? 0;
  const last = sorted[sorted.length - 1] ?? 0;
  const inARow = sorted.every((n, i) => n === first + i);
  if (sorted.length > 2 && inARow) return `clips ${first}–${last}`;
  return `clips ${sorted.slice(0, -1).join(', ')} and ${last}`;
}

export const removeEarlyText = (numbers: readonly number[]) => `Remove ${clipNumbers(numbers)} to upload.`;

export type Decision = { kind: 'fail'; text: string } | { kind: 'done' } | { kind: 'send'; items: ClipItem[] };

export function decide(list: Pick<ClipList, 'items'>): Decision {
  const { items } = list;
  if (items.some((item) => item.integrity === 'changed')) return { kind: 'fail', text: SYNC_TEXT.changed };
  if (items.some((item) => item.integrity === 'unconfirmed')) return { kind: 'fail', text: SYNC_TEXT.unconfirmed };
  const early = items.filter((item) => item.state === 'early');
  if (early.length > 0) return { kind: 'fail', text: removeEarlyText(early.map((item) => item.n)) };
  const fresh = items.filter((item) => item.state === 'new');
  if (fresh.length === 0) return items.length === 0 ? { kind: 'fail', text: SYNC_TEXT.nothing } : { kind: 'done' };
  return { kind: 'send', items: fresh };
}
