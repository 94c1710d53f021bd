import { describe, expect, it } from 'vitest';
import type { RecordingRecord } from '../shell/contract';
import { mostRecentlyRecorded, NO_SYNC, trayLabel, trayModel, trayRequest, type TrayState } from './tray';

const A = '11111111-1111-1111-1111-111111111111';
const B = '22222222-2222-2222-2222-222222222222';
const C = '33333333-3333-3333-3333-333333333333';
const artworks = [
  { id: A, title: 'Harbor' },
  { id: B, title: 'Night market' },
  { id: C, title: 'Orchard' },
];
const running: RecordingRecord = {
  artworkId: B,
  title: 'Night market',
  source: 'Krita · market.kra',
  shot: null,
  take: 3,
  startedAt: 0,
  pausedMs: 0,
  pausedAt: null,
};
const idle: TrayState = {
  signedIn: true,
  recording: null,
  modeArtworkId: null,
  selectedId: A,
  artworks,
  takes: [
    { artworkId: A, recordedAt: 100 },
    { artworkId: C, recordedAt: 300 },
    { artworkId: B, recordedAt: 200 },
  ],
  sync: NO_SYNC,
};

describe('tray label', () => {
  const activity = {
    artworkId: A,
    seconds: 1,
    phase: 'upload',
    done: 0,
    total: 0,
    bytes: 0,
    outputSeconds: 0,
    startedAt: 0,
  };
  it.each([
    ['nothing going on', { discarding: false, recording: null, activity: null }, 0, ''],
    ['recording', { discarding: false, recording: running, activity: null }, 65_900, '01:05'],
    [
      'past an hour',
      { discarding: false, recording: { ...running, pausedMs: 1000 }, activity: null },
      3_725_000,
      '1:02:04',
    ],
    ['paused', { discarding: false, recording: { ...running, pausedAt: 5000 }, activity: null }, 60_000, 'Paused'],
    ['discarding', { discarding: true, recording: running, activity: null }, 60_000, ''],
    ['saving', { discarding: false, recording: null, activity: { ...activity, phase: 'save' } }, 0, 'Saving'],
    ['uploading', { discarding: false, recording: null, activity }, 0, 'Syncing'],
  ])('%s', (_name, state, now, label) => {
    expect(trayLabel(state, now)).toBe(label);
  });
});

describe('tray model', () => {
  it('idle with a session: resume is the artwork with the newest clip, all artworks offered', () => {
    expect(trayModel(idle)).toEqual({
      recording: null,
      resume: { id: C, title: 'Orchard' },
      selectedId: A,
      artworks,
      notes: [],
      retry: [],
    });
  });

  it('while recording: the recording, its clip and source; the recorded artwork is selected', () => {
    const model = trayModel({ ...idle, recording: running, selectedId: A });
    expect(model.recording).toEqual({ title: 'Night market', detail: 'Clip 3 · Krita · market.kra', paused: false });
    expect(model.selectedId).toBe(B);
    expect(trayModel({ ...idle, recording: { ...running, pausedAt: 9 } }).recording?.paused).toBe(true);
  });

  it("the stopped clip's or the page's artwork wins over the recording and the selection", () => {
    expect(trayModel({ ...idle, modeArtworkId: C, recording: running }).selectedId).toBe(C);
  });

  it('without a session: no resume, no selection, no artworks', () => {
    const model = trayModel({ ...idle, signedIn: false, recording: running });
    expect(model).toMatchObject({ resume: null, selectedId: null, artworks: [] });
    expect(model.recording).not.toBeNull();
  });

  it('no clips on this computer, or only clips of artworks no longer listed: no resume', () => {
    expect(trayModel({ ...idle, takes: [] }).resume).toBeNull();
    expect(
      mostRecentlyRecorded(artworks, [
        { artworkId: 'gone', recordedAt: 999 },
        { artworkId: A, recordedAt: 1 },
      ]),
    ).toEqual(artworks[0]);
  });

  it('sync notes: the running artwork first, then every waiting one; failures to retry', () => {
    const sync = {
      running: { title: 'Harbor', building: false },
      waiting: ['Orchard', 'Artwork'],
      failed: [{ id: B, title: 'Night market' }],
    };
    expect(trayModel({ ...idle, sync })).toMatchObject({
      notes: ['Uploading Harbor', 'Waiting to upload Orchard', 'Waiting to upload Artwork'],
      retry: [{ id: B, title: 'Night market' }],
    });
    expect(trayModel({ ...idle, sync: { ...sync, running: { title: 'Harbor', building: true } } }).notes[0]).toBe(
      'Building time-lapse for Harbor',
    );
  });

  it('the same state gives the same text, so an unchanged model is not sent again', () => {
    const reloaded = { ...idle, artworks: artworks.map((a) => ({ ...a, extra: 1 })), takes: [...idle.takes] };
    expect(JSON.stringify(trayModel(reloaded))).toBe(JSON.stringify(trayModel(idle)));
  });
});

describe('tray requests', () => {
  it.each([
    ['pause', { verb: 'pause', id: '' }],
    [`resume:${A}`, { verb: 'resume', id: A }],
    [`retry:${B}`, { verb: 'retry', id: B }],
    ['record:', { verb: 'record', id: '' }],
    ['a:b:c', { verb: 'a', id: 'b' }],
    [42, null],
  ])('%s', (text, request) => {
    expect(trayRequest(text)).toEqual(request);
  });
});
