import { describe, expect, it } from 'vitest';
import type { RecordingRecord } from '../shell/contract';
import {
  badgeText,
  changeWindowDisabled,
  newArtworkDisabled,
  pageState,
  qualityDisabled,
  recordDisabled,
  stopDisabled,
  rowStatus,
  shownClipCount,
  syncCount,
  syncDisabled,
  timeCode,
  trashDisabled,
  type Facts,
} from './rules';
import type { Activity } from '../recording/activity';
import { elapsedMs } from '../recording/clock';

const NOW = 1_000_000;
const rec = (artworkId: string, pausedAt: number | null = null): RecordingRecord => ({
  artworkId,
  title: 'T',
  source: 'Krita · a.kra',
  shot: null,
  take: 1,
  startedAt: NOW - 75_000,
  pausedMs: 5_000,
  pausedAt,
});
const act = (artworkId: string, phase: string, done = 1, total = 4): Activity => ({
  artworkId,
  seconds: 10.4,
  phase,
  done,
  total,
  bytes: 0,
  outputSeconds: 0,
  startedAt: NOW,
});
const facts = (over: Partial<Facts> = {}): Facts => ({
  busy: false,
  recording: null,
  activity: null,
  stopped: null,
  syncing: new Set(),
  ...over,
});
const stopped = (artworkId: string) => ({ artworkId, title: 'T', take: 3, seconds: 10.4, path: '/v/a/9.mp4' });
const item = (path: string | null, state: 'new' | 'online' = 'new') => ({ path, state });
const list = (...items: ReturnType<typeof item>[]) => ({
  items: items as never[],
  fresh: items.filter((entry) => entry.state === 'new') as never[],
});

describe('elapsed time', () => {
  it.each([
    [null, 70_000],
    [NOW - 10_000, 60_000],
    [NOW - 80_000, 0],
  ])('paused at %s: %i ms', (pausedAt, ms) => expect(elapsedMs(rec('a', pausedAt), NOW)).toBe(ms));
});

describe('the page of artwork "a"', () => {
  it.each<[string, Facts, string, string, string, string]>([
    ['idle', facts(), 'ready', 'Ready', '00:00', 'Ready'],
    ['syncing, queued', facts({ syncing: new Set(['a']) }), 'ready', 'Syncing', '00:00', 'Syncing'],
    ['recording', facts({ recording: rec('a') }), 'recording', 'Recording', '01:10', 'Rec'],
    ['paused', facts({ recording: rec('a', NOW - 10_000) }), 'recording', 'Paused', '01:00', 'Paused'],
    ['saving', facts({ activity: act('a', 'save') }), 'activity', 'Saving', '0:10', 'Save'],
    ['reading for a sync', facts({ syncActivity: act('a', 'read') }), 'ready', 'Reading', '0:10', 'Read'],
    ['condensing', facts({ syncActivity: act('a', 'lapse') }), 'ready', 'Time-lapse', '0:10', 'Lapse'],
    ['uploading', facts({ syncActivity: act('a', 'up') }), 'ready', 'Syncing', '0:10', 'Sync'],
    // The recording and its stopped clip come before a sync of the same artwork.
    [
      'recording while it syncs',
      facts({ recording: rec('a'), syncActivity: act('a', 'up') }),
      'recording',
      'Recording',
      '01:10',
      'Rec',
    ],
    ['stopped', facts({ stopped: stopped('a') }), 'stopped', 'Stopped', '0:10', 'Stopped'],
    ['another artwork records', facts({ recording: rec('b') }), 'ready', 'Ready', '00:00', 'Ready'],
  ])('%s', (_, f, state, badge, time, label) => {
    expect(pageState(f, 'a')).toBe(state);
    expect(badgeText(f, 'a')).toBe(badge);
    expect(timeCode(f, 'a', NOW)).toEqual({ time, label });
  });
});

describe('enabling rules', () => {
  // [case, facts, record, stop, change window, quality, trash, new artwork] disabled?
  it.each<[string, Facts, boolean, boolean, boolean, boolean, boolean, boolean]>([
    ['idle', facts(), false, false, false, false, false, false],
    ['busy', facts({ busy: true }), true, true, true, false, true, true],
    // An update downloads: nothing else changes, but a recording may start and stop.
    ['an update downloading', facts({ busy: true, recordingBusy: false }), false, false, true, false, true, true],
    ['an update installing', facts({ busy: true, recordingBusy: true }), true, true, true, false, true, true],
    ['recording here', facts({ recording: rec('a') }), true, false, true, true, true, true],
    ['recording elsewhere', facts({ recording: rec('b') }), true, false, false, false, false, true],
    ['saving here', facts({ activity: act('a', 'save') }), true, false, true, true, true, false],
    // A sync never holds back a recording or its stop.
    ['a sync elsewhere', facts({ syncActivity: act('b', 'up') }), false, false, false, true, false, false],
    ['a sync here', facts({ syncActivity: act('a', 'up') }), false, false, true, true, true, false],
    [
      'recording while another artwork uploads',
      facts({ recording: rec('a'), syncActivity: act('b', 'up'), syncing: new Set(['b']) }),
      true,
      false,
      true,
      true,
      true,
      true,
    ],
    // A new recording keeps the stopped clip: it holds nothing back.
    ['stopped here', facts({ stopped: stopped('a') }), false, false, false, true, true, false],
    ['stopped elsewhere', facts({ stopped: stopped('b') }), false, false, false, false, false, false],
    ['queued elsewhere', facts({ syncing: new Set(['b']) }), false, false, false, true, false, false],
  ])('%s', (_, f, record, stop, change, quality, trash, newArtwork) => {
    expect([
      recordDisabled(f),
      stopDisabled(f),
      changeWindowDisabled(f, 'a'),
      qualityDisabled(f, 'a'),
      trashDisabled(f, 'a'),
      newArtworkDisabled(f),
    ]).toEqual([record, stop, change, quality, trash, newArtwork]);
  });

  it('the sync count adds the stopped clip once, and a problem or a sync disables it', () => {
    const two = list(item('/v/a/1.mp4'), item('/v/a/2.mp4'), item('/v/a/0.mp4', 'online'));
    expect(syncCount(facts(), 'a', two)).toBe(2);
    expect(syncCount(facts({ stopped: stopped('a') }), 'a', two)).toBe(3);
    // After the library reload the stopped clip is already one of the new ones.
    expect(syncCount(facts({ stopped: stopped('a') }), 'a', list(item('/v/a/9.mp4')))).toBe(1);
    expect(syncCount(facts({ stopped: stopped('b') }), 'a', two)).toBe(2);
    expect(syncDisabled(facts(), 'a', 2, '')).toBe(false);
    expect(syncDisabled(facts(), 'a', 0, '')).toBe(true);
    expect(syncDisabled(facts(), 'a', 2, 'Could not be confirmed.')).toBe(true);
    expect(syncDisabled(facts({ syncing: new Set(['a']) }), 'a', 2, '')).toBe(true);
  });

  it('the clip count leaves out the stopped clip and counts the open tile', () => {
    const reloaded = list(item('/v/a/1.mp4'), item('/v/a/9.mp4'));
    expect(shownClipCount(facts(), 'a', reloaded)).toBe(2);
    expect(shownClipCount(facts({ stopped: stopped('a') }), 'a', reloaded)).toBe(2);
    expect(shownClipCount(facts({ stopped: stopped('a') }), 'a', list(item('/v/a/1.mp4')))).toBe(2);
    expect(shownClipCount(facts({ recording: rec('a') }), 'a', list())).toBe(1);
  });
});

describe('row status', () => {
  it.each<[string, Facts, ReturnType<typeof list>, object]>([
    ['recording', facts({ recording: rec('a') }), list(), { text: '01:10', dot: 'pulse', tooltip: 'Recording' }],
    ['paused', facts({ recording: rec('a', NOW) }), list(), { text: 'Paused', dot: 'still', tooltip: 'Paused' }],
    ['saving 1 of 3', facts({ activity: act('a', 'save', 1, 3) }), list(), { text: 'Saving 33%' }],
    ['past the total', facts({ syncActivity: act('a', 'lapse', 9, 4) }), list(), { text: 'Time-lapse 100%' }],
    ['uploading', facts({ syncActivity: act('a', 'up', 1, 4) }), list(), { text: 'Syncing 25%' }],
    // Sent in full is not yet taken: no 100 % before the answer.
    ['sent, awaiting the answer', facts({ syncActivity: act('a', 'up', 4, 4) }), list(), { text: 'Syncing' }],
    ['no total yet', facts({ syncActivity: act('a', 'read', 0, 0) }), list(), { text: 'Reading' }],
    ['stopped', facts({ stopped: stopped('a') }), list(), { text: 'To sync', count: 1 }],
    ['queued', facts({ syncing: new Set(['a']) }), list(item('x')), { text: 'Syncing' }],
    ['two new of three', facts(), list(item('x'), item('y'), item('z', 'online')), { text: '3 clips', count: 2 }],
    ['all synced', facts(), list(item('z', 'online')), { text: '1 clip' }],
    ['empty', facts(), list(), { text: 'No clips yet' }],
  ])('%s', (_, f, clips, status) => expect(rowStatus(f, 'a', clips, NOW)).toEqual(status));
});
