// What a clip's state, integrity and AI-use signals mean to the person: its
// status, its note, the artwork's problem, and the tile's colour.

import type { ClipItem, ClipList } from './list';

const TOOL_NAMES: Record<string, string> = {
  atlas: 'ChatGPT Atlas',
  chatgpt: 'ChatGPT',
  claude: 'Claude',
  'claude-code': 'Claude Code',
  codex: 'Codex',
  comet: 'Comet',
  openclaw: 'OpenClaw',
};

const UNCHECKED = 'Mouse and keyboard input was not checked.';

function phrasesOf(aiUse: string | null): { phrases: string[]; unchecked: boolean } {
  const phrases: string[] = [];
  let unchecked = false;
  for (const signal of (aiUse ?? '').split(',')) {
    if (signal.startsWith('app:')) {
      const id = signal.slice(4);
      if (id) phrases.push(`${TOOL_NAMES[id] ?? id} was open`);
    } else if (signal === 'input:synthetic') phrases.push('Another program sent mouse or keyboard input');
    else if (signal === 'path:linear') phrases.push('The cursor moved in perfectly straight lines');
    else if (signal === 'path:teleport') phrases.push('Clicks landed away from the cursor');
    else if (signal === 'input:unchecked') unchecked = true;
  }
  return { phrases, unchecked };
}

// The sentence an AI-use value gives, or "" when it gives none.
export function aiUseText(aiUse: string | null): string {
  const { phrases, unchecked } = phrasesOf(aiUse);
  if (phrases.length === 0) return unchecked ? UNCHECKED : '';
  const text = `Possible AI use: ${phrases.join('; ')}. This is not proof either way.`;
  return unchecked ? `${text} ${UNCHECKED}` : text;
}

export type ClipStatus = 'flag' | 'sending' | 'online' | 'new';

export const STATUS_LABEL: Record<ClipStatus, string> = {
  flag: 'Needs a look',
  sending: 'Syncing',
  online: 'Synced',
  new: 'To sync',
};

type Flaggable = Pick<ClipItem, 'integrity' | 'state' | 'aiUse'> & Partial<Pick<ClipItem, 'recovered'>>;

export function isFlagged(item: Flaggable): boolean {
  return (
    item.integrity !== 'ok' ||
    item.state === 'early' ||
    item.recovered === true ||
    phrasesOf(item.aiUse).phrases.length > 0
  );
}

// sending: the artwork is syncing now or waits in the sync queue.
export function clipStatus(item: Flaggable, sending: boolean): ClipStatus {
  if (isFlagged(item)) return 'flag';
  if (sending && item.state === 'new') return 'sending';
  if (isSynced(item)) return 'online';
  return 'new';
}

export const isSynced = (item: Pick<Flaggable, 'state'>) => item.state === 'online' || item.state === 'remote';

// What a clip's status reads: a flagged clip that is synced says both.
export function statusText(item: Flaggable, sending: boolean): string {
  const status = clipStatus(item, sending);
  if (status === 'flag' && isSynced(item)) return `${STATUS_LABEL.online}, ${STATUS_LABEL.flag}`;
  return STATUS_LABEL[status];
}

const CHANGED = 'Changed after it was saved.';
const UNCONFIRMED = 'Could not be confirmed.';
export const RECOVERED = 'Saved after the recording was cut short, so it has no seal.';

export function clipNote(item: Pick<ClipItem, 'integrity' | 'aiUse'> & Partial<Pick<ClipItem, 'recovered'>>): string {
  if (item.integrity === 'changed') return CHANGED;
  if (item.integrity === 'unconfirmed') return UNCONFIRMED;
  const ai = aiUseText(item.aiUse);
  if (item.recovered) return ai ? `${RECOVERED} ${ai}` : RECOVERED;
  return ai;
}

// The last sync's outcome as far as the problem line needs it.
export interface LastSync {
  status: string;
  message?: string;
  // "clips" when the clips themselves held the run back.
  cause?: string;
}

// What the clips themselves hold back from syncing, or "": decided anew
// whenever the clips change.
export function clipProblem(list: Pick<ClipList, 'items'>): string {
  if (list.items.some((item) => item.integrity === 'changed')) return CHANGED;
  if (list.items.some((item) => item.integrity === 'unconfirmed')) return UNCONFIRMED;
  if (list.items.some((item) => item.state === 'early')) return 'Recorded before the uploaded clips.';
  return '';
}

// The last sync's failure, which a retry may mend, or "": none while the
// clips hold the sync back (they say why), and none when it was the clips
// that held it back and they no longer do.
export function syncFailure(list: Pick<ClipList, 'items'>, lastSync: LastSync | null | undefined): string {
  if (lastSync?.status !== 'failed' || clipProblem(list) !== '' || lastSync.cause === 'clips') return '';
  return lastSync.message || 'The time-lapse could not be uploaded.';
}

// What the artwork page says stands in the way of syncing, or "".
export function artworkProblem(list: Pick<ClipList, 'items'>, lastSync: LastSync | null | undefined): string {
  return clipProblem(list) || syncFailure(list, lastSync);
}

// A hue from the artwork id and the tile's index, the same on every run.
export function clipHue(artworkId: string, index: number): number {
  const text = `${artworkId}:${index}`;
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h % 360;
}

export function clipColour(artworkId: string, index: number): string {
  const hue = clipHue(artworkId, index);
  const at = (offset: number) => (hue + offset) % 360;
  return [
    `radial-gradient(120% 90% at 18% 20%, hsl(${hue} 70% 62% / 0.55), transparent 60%)`,
    `radial-gradient(110% 100% at 85% 30%, hsl(${at(42)} 55% 58% / 0.45), transparent 62%)`,
    `radial-gradient(140% 110% at 60% 110%, hsl(${at(188)} 62% 52% / 0.4), transparent 65%)`,
    `hsl(${at(220)} 28% 14%)`,
  ].join(', ');
}
