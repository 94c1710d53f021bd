import { describe, expect, it } from 'vitest';
import {
  clipCount,
  clipLength,
  exactTime,
  longLength,
  phaseName,
  platformOf,
  recordingClock,
  relativeTime,
  sizeText,
  thisComputer,
  trayClock,
} from './format';

describe('clocks and lengths', () => {
  it.each([
    [recordingClock, 0, '00:00'],
    [recordingClock, 59_999, '00:59'],
    [recordingClock, 75 * 60_000, '75:00'],
    [recordingClock, -5_000, '00:00'],
    [trayClock, 59_999, '00:59'],
    [trayClock, 3_600_000, '1:00:00'],
    [trayClock, 3_599_999, '59:59'],
    [trayClock, 36_000_000 + 65_000, '10:01:05'],
    [clipLength, 59.6, '1:00'],
    [clipLength, 59.4, '0:59'],
    [clipLength, 600, '10:00'],
    [clipLength, Number.NaN, '0:00'],
    [longLength, 3599.6, '1:00:00'],
    [longLength, 3725, '1:02:05'],
    [longLength, 61, '1:01'],
  ] as const)('%o(%o) reads %s', (rule, input, text) => {
    expect(rule(input)).toBe(text);
  });
});

describe('sizes', () => {
  it.each([
    [1_125_000_000, '1.1 GB'],
    [315_000_000, '315 MB'],
    [10_400_000_000, '10 GB'],
    [2_000_000_000, '2 GB'],
    [999_400_000, '999 MB'],
    [0, '0 MB'],
    [-20, '0 MB'],
    [9_950_000_000, '10 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('relative time', () => {
  const at = (text: string) => new Date(text).getTime();
  it.each([
    ['2026-09-12T15:00:30', '2026-09-12T15:00:00', 'just now'],
    ['2026-09-12T15:01:00', '2026-09-12T15:00:00', '1 minute ago'],
    ['2026-09-12T15:59:00', '2026-09-12T15:00:00', '59 minutes ago'],
    ['2026-09-12T16:30:00', '2026-09-12T15:00:00', '1 hour ago'],
    ['2026-09-12T23:00:00', '2026-09-12T01:00:00', '22 hours ago'],
    // 30 hours back, one calendar day apart.
    ['2026-09-12T12:00:00', '2026-09-11T06:00:00', 'yesterday'],
    ['2026-09-12T00:10:00', '2026-09-11T23:50:00', 'yesterday'],
    ['2026-09-12T12:00:00', '2026-09-09T23:00:00', '3 days ago'],
  ])('now %s, moment %s: %s', (now, moment, text) => {
    expect(relativeTime(at(moment), at(now))).toBe(text);
  });

  it('is empty for a time that is not finite', () => {
    expect(relativeTime(Number.NaN, Date.now())).toBe('');
  });
});

describe('exact time', () => {
  it('reads like "Sep 12, 2026, 3:05 PM", and is empty when invalid', () => {
    expect(exactTime(new Date('2026-09-12T15:05:00').getTime())).toBe('Sep 12, 2026, 3:05 PM');
    expect(exactTime(Number.NaN)).toBe('');
    expect(exactTime(8.64e15 + 1)).toBe('');
  });
});

describe('names', () => {
  it.each([
    ['save', 'Saving'],
    ['read', 'Reading'],
    ['lapse', 'Time-lapse'],
    ['up', 'Syncing'],
    ['anything', 'Syncing'],
  ])('phase %s is called %s', (phase, name) => {
    expect(phaseName(phase)).toBe(name);
  });

  it.each([
    [0, 'No clips yet'],
    [1, '1 clip'],
    [2, '2 clips'],
  ])('%d clips read %s', (n, text) => {
    expect(clipCount(n)).toBe(text);
  });

  it('names the computer after the platform', () => {
    expect(platformOf('MacIntel', '')).toBe('mac');
    expect(platformOf('', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toBe('mac');
    expect(platformOf('Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)')).toBe('win');
    expect(platformOf('Win32', '')).toBe('win');
    expect(thisComputer('mac')).toBe('this Mac');
    expect(thisComputer('win')).toBe('this PC');
  });
});
