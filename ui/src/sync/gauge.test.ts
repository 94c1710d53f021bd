import { describe, expect, it } from 'vitest';
import type { Activity } from '../recording/activity';
import { gaugeView, timeLeft, WAITING } from './gauge';

const T0 = 1_000_000;
const activity = (phase: string, done: number, total: number, more: Partial<Activity> = {}): Activity => ({
  artworkId: 'a',
  seconds: 60,
  phase,
  done,
  total,
  bytes: total,
  outputSeconds: 0,
  startedAt: T0,
  ...more,
});

describe('the gauge texts', () => {
  it.each([
    [
      'reading half of 8 MB',
      activity('read', 4_194_304, 8_388_608),
      T0 + 2000,
      { label: 'Reading', main: '4 MB of 8 MB', percent: 50, time: '2s left', note: '' },
    ],
    [
      'saving without a total yet',
      activity('save', 0, 0, { bytes: 0 }),
      T0,
      { label: 'Saving', main: 'Closing', percent: 0, time: 'Closing…', note: '' },
    ],
    [
      'saving with bytes written',
      activity('save', 0, 0, { bytes: 12_000_000 }),
      T0,
      { label: 'Saving', main: '12 MB', percent: 0, time: 'Closing…', note: '' },
    ],
    [
      'reading without a total',
      activity('read', 0, 0, { bytes: 0 }),
      T0,
      { label: 'Reading', main: 'Reading', percent: 0, time: 'Reading…', note: '' },
    ],
    [
      'a time-lapse of 45 minutes at half',
      activity('lapse', 50, 100, { seconds: 2700, outputSeconds: 95, bytes: 31_000_000 }),
      T0 + 10_000,
      { label: 'Time-lapse', main: '23 of 45 min', percent: 50, time: '10s left', note: '1:35 · 31 MB' },
    ],
    [
      'a time-lapse before its total',
      activity('lapse', 0, 0, { seconds: 20, bytes: 0 }),
      T0,
      { label: 'Time-lapse', main: 'Reading', percent: 0, time: 'Estimating…', note: '' },
    ],
    [
      'a short time-lapse counts one minute',
      activity('lapse', 1, 4, { seconds: 10, bytes: 0 }),
      T0,
      { label: 'Time-lapse', main: '0 of 1 min', percent: 25, time: 'Estimating…', note: '' },
    ],
    [
      'uploading',
      activity('up', 30_000_000, 40_000_000),
      T0 + 90_000,
      { label: 'Uploading', main: '30 MB of 40 MB', percent: 75, time: '30s left', note: '' },
    ],
    [
      // Every byte sent is not yet a synced clip: the web application's answer is.
      'sent in full, waiting for the answer',
      activity('up', 40_000_000, 40_000_000),
      T0 + 90_000,
      { label: 'Uploading', main: '40 MB of 40 MB', percent: 100, time: WAITING, note: '' },
    ],
    [
      'uploading before a total',
      activity('up', 0, 0, { bytes: 0 }),
      T0,
      { label: 'Uploading', main: '0 MB', percent: 0, time: 'Estimating…', note: '' },
    ],
    [
      'more done than the total',
      activity('up', 9, 4),
      T0,
      { label: 'Uploading', main: '0 MB of 0 MB', percent: 100, time: WAITING, note: '' },
    ],
  ])('%s', (_name, shown, now, view) => {
    expect(gaugeView(shown, now)).toEqual(view);
  });
});

describe('the time left', () => {
  it.each([
    ['below 8 %', 0.07, 60_000, 'Estimating…'],
    ['under 0.4 s into the phase', 0.5, 399, 'Estimating…'],
    ['at 8 % and 0.4 s', 0.08, 400, '5s left'],
    ['one second or less', 0.5, 1_400, 'Almost done'],
    ['59 seconds', 0.5, 59_000, '59s left'],
    ['a minute is written in minutes', 0.5, 60_000, '1 min left'],
    ['minutes are rounded', 0.1, 100_000, '15 min left'],
    ['a clock that went backwards', 0.5, -5_000, 'Estimating…'],
  ])('%s', (_name, fraction, elapsed, text) => {
    expect(timeLeft(fraction, T0, T0 + elapsed)).toBe(text);
  });
});
