import { describe, expect, it } from 'vitest';
import {
  aiUseText,
  artworkProblem,
  clipColour,
  clipHue,
  clipNote,
  clipStatus,
  RECOVERED,
  STATUS_LABEL,
  statusText,
} from './notes';
import type { ClipItem, ClipState } from './list';

const item = (state: ClipState, integrity = 'ok', aiUse: string | null = 'clear'): ClipItem => ({
  name: 'c.mp4',
  recordedAt: 0,
  seconds: 1,
  state,
  path: null,
  integrity,
  aiUse,
  recovered: false,
  n: 1,
});

describe('the AI-use text', () => {
  it.each([
    [
      'app:claude,input:unchecked',
      'Possible AI use: Claude was open. This is not proof either way. Mouse and keyboard input was not checked.',
    ],
    ['input:unchecked', 'Mouse and keyboard input was not checked.'],
    ['clear', ''],
    [null, ''],
    ['', ''],
    [
      'app:atlas,app:claude-code,input:synthetic,path:linear,path:teleport',
      'Possible AI use: ChatGPT Atlas was open; Claude Code was open; Another program sent mouse or keyboard input; The cursor moved in perfectly straight lines; Clicks landed away from the cursor. This is not proof either way.',
    ],
    ['app:my-helper', 'Possible AI use: my-helper was open. This is not proof either way.'],
    ['path:curved,input:other', ''],
  ])('%s', (value, text) => expect(aiUseText(value)).toBe(text));
});

describe('clip status and note', () => {
  // What the tile and its card read: a synced clip that needs a look says both.
  it.each<[ClipState, string, string | null, string]>([
    ['online', 'ok', 'app:codex', 'Synced, Needs a look'],
    ['remote', 'changed', 'clear', 'Synced, Needs a look'],
    ['new', 'ok', 'app:codex', 'Needs a look'],
    ['online', 'ok', 'clear', 'Synced'],
  ])('%s, integrity %s, aiUse %s reads %s', (state, integrity, aiUse, text) => {
    expect(statusText(item(state, integrity, aiUse), false)).toBe(text);
  });

  it.each<[ClipState, string, string | null, boolean, string]>([
    ['online', 'ok', 'clear', false, 'Synced'],
    ['remote', 'ok', null, true, 'Synced'],
    ['new', 'ok', 'clear', false, 'To sync'],
    ['new', 'ok', 'clear', true, 'Syncing'],
    ['new', 'ok', 'input:unchecked', false, 'To sync'],
    ['early', 'ok', 'clear', true, 'Needs a look'],
    ['online', 'changed', 'clear', false, 'Needs a look'],
    ['new', 'unconfirmed', 'clear', true, 'Needs a look'],
    ['online', 'ok', 'app:codex', false, 'Needs a look'],
  ])('%s, integrity %s, aiUse %s, sending %s: %s', (state, integrity, aiUse, sending, label) => {
    expect(STATUS_LABEL[clipStatus(item(state, integrity, aiUse), sending)]).toBe(label);
  });

  it('the integrity text wins over the AI-use text', () => {
    expect(clipNote(item('online', 'changed', 'app:claude'))).toBe('Changed after it was saved.');
    expect(clipNote(item('online', 'unconfirmed', 'app:claude'))).toBe('Could not be confirmed.');
    expect(clipNote(item('online', 'ok', 'app:claude'))).toBe(
      'Possible AI use: Claude was open. This is not proof either way.',
    );
  });

  it('a recovered clip is told apart from a sealed one, and its AI use is still told', () => {
    const recovered = { ...item('new'), recovered: true };
    expect(STATUS_LABEL[clipStatus(recovered, false)]).toBe('Needs a look');
    expect(clipNote(recovered)).toBe(RECOVERED);
    expect(clipNote({ ...recovered, aiUse: 'app:claude' })).toBe(
      `${RECOVERED} Possible AI use: Claude was open. This is not proof either way.`,
    );
    expect(clipNote({ ...recovered, integrity: 'changed' })).toBe('Changed after it was saved.');
  });
});

describe('the artwork problem', () => {
  const list = (...items: ClipItem[]) => ({ items });
  it.each([
    [list(item('new')), { status: 'failed', message: 'The upload was refused.' }, 'The upload was refused.'],
    [list(item('new')), { status: 'failed' }, 'The time-lapse could not be uploaded.'],
    // The clips say what holds them back, before a failed run's message.
    [
      list(item('early'), item('new')),
      { status: 'failed', message: 'The upload was refused.' },
      'Recorded before the uploaded clips.',
    ],
    // A run the clips held back says nothing once they no longer do.
    [list(item('new')), { status: 'failed', message: 'Remove clip 1 to upload.', cause: 'clips' }, ''],
    [
      list(item('early'), item('new', 'unconfirmed'), item('new', 'changed')),
      { status: 'done' },
      'Changed after it was saved.',
    ],
    [list(item('early'), item('new', 'unconfirmed')), null, 'Could not be confirmed.'],
    [list(item('early')), { status: 'queued' }, 'Recorded before the uploaded clips.'],
    [list(item('new'), item('online', 'ok', 'app:claude')), undefined, ''],
  ])('%#', (clips, last, text) => expect(artworkProblem(clips, last)).toBe(text));
});

describe('the clip colour', () => {
  it('hashes the artwork id, a colon and the index as unsigned 32-bit', () => {
    // "a:0" = 97, 58, 48 → ((97 × 31) + 58) × 31 + 48 = 95063.
    expect(clipHue('a', 0)).toBe(95063 % 360);
    // A long id overflows 32 bits and must stay unsigned.
    const id = 'ffffffff-ffff-ffff-ffff-ffffffffffff';
    let h = 0n;
    for (const c of `${id}:7`) h = (h * 31n + BigInt(c.charCodeAt(0))) % 4294967296n;
    expect(clipHue(id, 7)).toBe(Number(h % 360n));
  });

  it('draws three gradients over the base in the shifted hues', () => {
    const hue = clipHue('a', 0);
    const css = clipColour('a', 0);
    expect(css).toContain(`hsl(${hue} 70% 62%`);
    expect(css).toContain(`hsl(${(hue + 42) % 360} 55% 58%`);
    expect(css).toContain(`hsl(${(hue + 188) % 360} 62% 52%`);
    expect(css.endsWith(`hsl(${(hue + 220) % 360} 28% 14%)`)).toBe(true);
  });
});
