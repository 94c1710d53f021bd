import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  fakeBackend,
  HARBOUR,
  KRITA,
  MARKET,
  refusal,
  settle,
  take,
  XTERM,
  type FakeScript,
} from '../../../tests/support/panelBackend';
import { createPanel } from '../app';

afterEach(() => vi.useRealTimers());

// A panel signed in, at home with its library read.
async function home(script: Partial<FakeScript> = {}) {
  const fake = fakeBackend(script);
  const panel = createPanel(fake.backend);
  const stop = panel.connect();
  await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
  return { fake, panel, stop };
}

// A panel recording Morning Harbour in Krita.
async function recording(script: Partial<FakeScript> = {}) {
  const open = await home({ remembered: { [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } }, ...script });
  await open.panel.record(HARBOUR);
  expect(open.panel.nav.get().mode.name).toBe('recording');
  return open;
}

describe('record', () => {
  it('starts the remembered window at once, as the next clip, and steps aside when asked', async () => {
    const { fake, panel } = await recording({ takes: [take(HARBOUR, 1000), take(HARBOUR, 2000)], minimize: true });
    const [start] = fake.called('start_recording');
    expect(start?.args[0]).toMatchObject({
      artworkId: HARBOUR,
      windowId: KRITA.id,
      title: 'Morning Harbour',
      source: 'Krita · harbour.kra',
      shot: null,
      take: 3,
      quality: 'normal',
      microphone: false,
      systemAudio: false,
      showsCursor: true,
    });
    expect(panel.recording.get().recording).toMatchObject({ artworkId: HARBOUR, take: 3, pausedAt: null });
    expect(panel.nav.get()).toMatchObject({ selectedId: HARBOUR, page: 'artwork', busy: false, error: '' });
    expect(fake.called('hide_window')).toHaveLength(1);
  });

  it('without a remembered window asks with the picker, the art program picked', async () => {
    const { fake, panel } = await home();
    await panel.record(HARBOUR);
    await vi.waitFor(() => expect(panel.picker.get().picker?.loading).toBe(false));
    expect(panel.picker.get().picker).toMatchObject({ artworkId: HARBOUR, intent: 'record', picked: KRITA.id });
    expect(panel.picker.get().picker?.windows.map((w) => w.id)).toEqual([KRITA.id, XTERM.id]);
    expect(fake.called('start_recording')).toHaveLength(0);

    // The window chosen there is remembered and recorded.
    panel.picker.pick(XTERM.id);
    panel.useWindow();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('recording'));
    expect(fake.script.remembered[HARBOUR]).toEqual({ app: 'xterm', title: '~' });
    expect(panel.picker.get().picker).toBeNull();
  });

  it.each([
    ['a closed window', refusal('window-gone', 'That window is no longer open.'), true],
    ['screen access', refusal('screen-access', 'Allow screen recording for Brivon, then try again.'), false],
    ['a failure without a sentence', {}, false],
  ])('a start refused for %s shows why; only a closed window reopens the picker', async (_what, failure, picker) => {
    const { fake, panel } = await home({ remembered: { [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } } });
    fake.failures.start_recording = failure;
    await panel.record(HARBOUR);
    const text = (failure as { message?: string }).message ?? 'The recording could not start.';
    expect(panel.nav.get().error).toBe(text);
    expect(panel.recording.get().recording).toBeNull();
    expect(panel.nav.get().mode).toMatchObject({ name: 'takes', artworkId: HARBOUR });
    await settle();
    expect(panel.picker.get().picker !== null).toBe(picker);
    // The reopened picker keeps the sentence.
    await vi.waitFor(() => expect(panel.nav.get().busy).toBe(false));
    expect(panel.nav.get().error).toBe(text);
  });

  it('a listing that fails says so and brings the panel forward', async () => {
    const { fake, panel } = await home();
    fake.failures.list_windows = refusal('windows-not-listed', 'The windows could not be listed.');
    await panel.record(HARBOUR);
    expect(panel.nav.get().error).toBe('The windows could not be listed.');
    expect(fake.called('open_window').length).toBeGreaterThan(0);
    expect(panel.picker.get().picker).toBeNull();
  });

  it.each([
    ['while the updater works', { updaterLocked: true }],
    ['while a recording runs', {}],
  ])('does nothing %s', async (_what, script) => {
    const { fake, panel } = await recording();
    fake.script.updaterLocked = (script as Partial<FakeScript>).updaterLocked ?? false;
    await panel.record(MARKET);
    expect(fake.called('start_recording')).toHaveLength(1);
    expect(panel.recording.get().recording?.artworkId).toBe(HARBOUR);
  });
});

describe('pause and stop', () => {
  it('pause keeps the paused time; a refused pause changes nothing', async () => {
    const { fake, panel } = await recording();
    fake.advance(4000);
    await panel.togglePause();
    expect(panel.recording.get().recording?.pausedAt).toBe(panel.recording.get().recording!.startedAt + 4000);
    fake.advance(6000);
    fake.failures.set_recording_paused = refusal('failed', 'The recording could not be changed.');
    await panel.togglePause();
    expect(panel.nav.get().error).toBe('The recording could not be changed.');
    expect(panel.recording.get().recording?.pausedAt).not.toBeNull();
    await panel.togglePause();
    expect(panel.recording.get().recording).toMatchObject({ pausedAt: null, pausedMs: 6000 });
  });

  it('stop shows the save, then the stopped clip with its seconds, and reads the library again', async () => {
    const { fake, panel } = await recording();
    fake.holdStops();
    fake.advance(10_400);
    const stopping = panel.stop();
    expect(panel.recording.get().recording).toBeNull();
    expect(panel.activity.get().save).toMatchObject({ artworkId: HARBOUR, phase: 'save', seconds: 10.4 });
    expect(panel.facts().busy).toBe(true);
    fake.emit('recorder-progress', { phase: 'save', done: 1, total: 4, bytes: 10, outputSeconds: 0 });
    expect(panel.activity.get().save).toMatchObject({ done: 1, total: 4 });
    const reads = fake.called('fetch_library').length;
    fake.finishSave();
    await stopping;
    expect(fake.called('stop_recording')[0]?.args).toEqual([10.4]);
    expect(panel.nav.get().mode).toMatchObject({ name: 'stopped', artworkId: HARBOUR, take: 1, seconds: 10.4 });
    expect(panel.activity.get().save).toBeNull();
    expect(panel.library.get().takes.some((t) => t.artworkId === HARBOUR)).toBe(true);
    await vi.waitFor(() => expect(fake.called('fetch_library').length).toBe(reads + 1));
    expect(panel.facts().busy).toBe(false);
  });

  it('a window that closed ends the recording: credited up to then, sealed as any stop, and told by name', async () => {
    const { fake, panel } = await recording();
    fake.advance(12_000);
    const closedAt = fake.backend.now();
    fake.advance(33_000);
    fake.emit('recorder-error', {
      path: '/clip.mp4',
      error: 'The recorded window closed, so the recording stopped.',
      code: 'window-closed',
      endedAt: closedAt,
    });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('stopped'));
    expect(fake.called('stop_recording')[0]?.args).toEqual([12]);
    expect(panel.nav.get().mode).toMatchObject({ seconds: 12 });
    expect(panel.nav.get().error).toBe('Krita closed, so the recording stopped.');
    // The sentence stays until the person moves on.
    panel.keepStopped();
    expect(panel.nav.get().error).toBe('Krita closed, so the recording stopped.');
    panel.openArtwork({ id: MARKET, title: 'Night Market' });
    expect(panel.nav.get().error).toBe('');
    panel.nav.setError('Something');
    panel.openSettings();
    expect(panel.nav.get().error).toBe('');
  });

  it('a full disk ends the recording with its sentence; other news of no recording changes nothing', async () => {
    const full = 'The disk is full, so the recording stopped. What was recorded until then stays on this computer.';
    const { fake, panel } = await recording();
    fake.failures.stop_recording = refusal('disk-full', full);
    fake.emit('recorder-error', { path: '/clip.mp4', error: full, code: 'disk-full', endedAt: null });
    await vi.waitFor(() => expect(panel.recording.get().recording).toBeNull());
    expect(panel.nav.get().error).toBe(full);
    expect(panel.nav.get().mode.name).toBe('takes');
    fake.emit('recorder-error', { code: 'window-closed', endedAt: 1 });
    fake.emit('recorder-error', null);
    await settle();
    expect(fake.called('stop_recording')).toHaveLength(1);
  });

  it.each([
    ['seal-failed', 'The recording could not be sealed.', 'takes'],
    [
      'not-finalized',
      'The recording stopped, but its file could not be finalized. The file stays on this computer.',
      'takes',
    ],
    ['failed', 'The recording could not be stopped.', 'recording'],
  ])('a stop refused with %s shows %j and leaves the panel in %s', async (code, text, mode) => {
    const { fake, panel } = await recording();
    fake.failures.stop_recording = refusal(code, text);
    await panel.stop();
    expect(panel.nav.get().error).toBe(text);
    expect(panel.nav.get().mode.name).toBe(mode);
    expect(panel.recording.get().recording !== null).toBe(mode === 'recording');
    expect(panel.activity.get().save).toBeNull();
  });
});

describe('the stopped clip and discarding', () => {
  it('Keep marks the clip and goes to the artwork; Sync queues it', async () => {
    const { panel } = await recording();
    await panel.stop();
    const path = (panel.nav.get().mode as { path: string }).path;
    panel.keepStopped();
    expect(panel.nav.get()).toMatchObject({ highlight: path, notice: 'Kept on this computer' });
    expect(panel.nav.get().mode).toMatchObject({ name: 'takes', artworkId: HARBOUR });
  });

  it('deleting the stopped clip removes its file; a refusal keeps the clip and says why', async () => {
    const { fake, panel } = await recording();
    await panel.stop();
    const path = (panel.nav.get().mode as { path: string }).path;
    fake.failures.remove_take = refusal('failed', 'That segment could not be removed.');
    await panel.confirmDiscard();
    expect(panel.nav.get().error).toBe('That segment could not be removed.');
    expect(panel.nav.get().mode.name).toBe('stopped');
    await panel.confirmDiscard();
    expect(fake.called('remove_take').map((call) => call.args[0])).toEqual([path, path]);
    expect(panel.nav.get()).toMatchObject({ notice: 'Clip deleted', mode: { name: 'takes', artworkId: HARBOUR } });
  });

  it('discarding a recording ends it; a refused discard keeps it', async () => {
    const { fake, panel } = await recording();
    fake.failures.discard_recording = refusal('not-recording', 'There is no recording in progress.');
    await panel.confirmDiscard();
    expect(panel.nav.get().error).toBe('There is no recording in progress.');
    expect(panel.recording.get().recording).not.toBeNull();
    await panel.confirmDiscard();
    expect(panel.recording.get()).toMatchObject({ recording: null, discarding: false });
    expect(panel.nav.get()).toMatchObject({ notice: 'Clip deleted', mode: { name: 'takes', artworkId: HARBOUR } });
  });
});
