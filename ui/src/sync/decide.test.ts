import { describe, expect, it } from 'vitest';
import type { ClipItem } from '../clips/list';
import { clipNumbers, decide, removeEarlyText } from './decide';

describe('the clips to remove before uploading', () => {
  it.each([
    [[3], 'Remove clip 3 to upload.'],
    [[2, 3, 4], 'Remove clips 2–4 to upload.'],
    [[2, 3], 'Remove clips 2 and 3 to upload.'],
    [[1, 3, 4], 'Remove clips 1, 3 and 4 to upload.'],
    [[5, 2, 4, 3], 'Remove clips 2–5 to upload.'],
    [[1, 4, 6], 'Remove clips 1, 4 and 6 to upload.'],
  ])('%j gives %s', (numbers, text) => {
    expect(removeEarlyText(numbers)).toBe(text);
  });

  it('writes one number as "clip"', () => expect(clipNumbers([7])).toBe('clip 7'));
});

const item = (n: number, state: ClipItem['state'], integrity = 'ok'): ClipItem => ({
  name: `${n}.mp4`,
  recordedAt: n,
  seconds: 10,
  state,
  path: state === 'remote' ? null : `/v/${n}.mp4`,
  integrity,
  aiUse: null,
  recovered: false,
  n,
});

describe('what a run does with the clip list', () => {
  it.each([
    [
      'a changed clip before anything else',
      [item(1, 'early'), item(2, 'new', 'unconfirmed'), item(3, 'new', 'changed')],
      { kind: 'fail', text: 'Changed after it was saved.' },
    ],
    [
      'an unconfirmed clip before early clips',
      [item(1, 'early'), item(2, 'new', 'unconfirmed')],
      { kind: 'fail', text: 'Could not be confirmed.' },
    ],
    [
      'early clips: nothing is sent',
      [item(1, 'online'), item(2, 'early'), item(3, 'remote'), item(4, 'new')],
      { kind: 'fail', text: 'Remove clip 2 to upload.' },
    ],
    ['nothing recorded', [], { kind: 'fail', text: 'Record a clip before finishing.' }],
    ['all uploaded: done at once', [item(1, 'online'), item(2, 'remote')], { kind: 'done' }],
  ])('%s', (_name, items, decision) => {
    expect(decide({ items })).toEqual(decision);
  });

  it('sends the new clips in list order', () => {
    const decision = decide({ items: [item(1, 'online'), item(2, 'new'), item(3, 'new')] });
    expect(decision.kind === 'send' && decision.items.map((entry) => entry.n)).toEqual([2, 3]);
  });
});
