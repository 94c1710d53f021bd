import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../tests/support/storage';
import { fakeBackend, HARBOUR, KRITA, MARKET, take, type FakeScript } from '../../tests/support/panelBackend';
import { createPanel } from './app';

async function home(script: Partial<FakeScript> = {}) {
  const fake = fakeBackend({ inShell: true, ...script });
  const panel = createPanel(fake.backend);
  panel.connect();
  await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
  return { fake, panel };
}

const lastMenu = (fake: ReturnType<typeof fakeBackend>) =>
  fake.called('set_tray_menu').at(-1)?.args[0] as Record<string, unknown> | undefined;

describe('the tray', () => {
  it('gets its label and menu once per change', async () => {
    const { fake, panel } = await home({ remembered: { [HARBOUR]: { app: 'Krita', title: 'harbour.kra' } } });
    await vi.waitFor(() => expect((lastMenu(fake)?.artworks as unknown[]).length).toBe(2));
    const menus = fake.called('set_tray_menu').length;
    const labels = fake.called('set_tray_label').length;
    panel.nav.setSearch('harb');
    panel.nav.showNotice('nothing the tray shows');
    expect(fake.called('set_tray_menu')).toHaveLength(menus);
    expect(fake.called('set_tray_label')).toHaveLength(labels);

    await panel.record(HARBOUR);
    expect(lastMenu(fake)?.recording).toEqual({
      title: 'Morning Harbour',
      detail: 'Clip 1 · Krita · harbour.kra',
      paused: false,
    });
    expect(fake.called('set_tray_label').at(-1)?.args).toEqual(['00:00']);
    await panel.togglePause();
    expect(fake.called('set_tray_label').at(-1)?.args).toEqual(['Paused']);
  });

  it('a failed send is tried again at the next change', async () => {
    const { fake, panel } = await home();
    await vi.waitFor(() => expect(fake.called('set_tray_menu').length).toBeGreaterThan(0));
    fake.failures.set_tray_menu = new Error('gone');
    panel.nav.select(MARKET);
    panel.nav.select(HARBOUR);
    await vi.waitFor(() => expect(lastMenu(fake)?.selectedId).toBe(HARBOUR));
  });

  it.each([
    ['an artwork that is not listed', 'resume:00000000-0000-0000-0000-000000000000', false],
    ['a listed artwork', `resume:${HARBOUR}`, true],
    ['a request it does not know', 'explode', false],
    ['no text at all', 42, false],
  ])('a tray request for %s looks for its window: %s', async (_what, request, records) => {
    const { fake } = await home();
    fake.emit('tray-action', request);
    await Promise.resolve();
    expect(fake.called('list_windows').length > 0).toBe(records);
  });
});

describe('the tray while the account changes', () => {
  it('"New artwork…" is ignored while signed out, and opens nothing after the next sign-in', async () => {
    const fake = fakeBackend({ inShell: true, session: null });
    const panel = createPanel(fake.backend);
    panel.connect();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('signed-out'));
    fake.emit('tray-action', 'new');
    expect(panel.dialogs.get().newOpen).toBe(false);
    fake.signIn();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    expect(panel.dialogs.get().newOpen).toBe(false);
    fake.emit('tray-action', 'new');
    expect(panel.dialogs.get().newOpen).toBe(true);
  });

  it("offers to retry only the signed-in account's failed syncs", async () => {
    vi.stubGlobal('window', {
      localStorage: memoryStorage({
        'brivon-recorder-uploads': JSON.stringify({
          [HARBOUR]: { status: 'failed', title: 'Morning Harbour', message: 'Busy.', owner: 'demo-user' },
          [MARKET]: { status: 'failed', title: 'Someone else’s', message: 'Busy.', owner: 'someone-else' },
        }),
      }),
    });
    const { fake, panel } = await home();
    await vi.waitFor(() => expect(lastMenu(fake)?.retry).toEqual([{ id: HARBOUR, title: 'Morning Harbour' }]));
    fake.emit('tray-action', `retry:${MARKET}`);
    expect(panel.sync.get().records[MARKET]?.status).toBe('failed');
    vi.unstubAllGlobals();
  });
});

describe('the shortcuts', () => {
  it('record starts the artwork recorded last, then stops it; pause pauses', async () => {
    const { fake, panel } = await home({
      takes: [take(MARKET, 5000), take(HARBOUR, 1000)],
      remembered: { [MARKET]: { app: 'Krita', title: 'harbour.kra' } },
    });
    fake.emit('shortcut', 'record');
    await vi.waitFor(() => expect(panel.recording.get().recording?.artworkId).toBe(MARKET));
    fake.emit('shortcut', 'pause');
    await vi.waitFor(() => expect(panel.recording.get().recording?.pausedAt).not.toBeNull());
    fake.emit('shortcut', 'record');
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('stopped'));
  });

  it('record with nothing recorded yet brings the panel forward', async () => {
    const { fake } = await home();
    const before = fake.called('open_window').length;
    fake.emit('shortcut', 'record');
    await Promise.resolve();
    expect(fake.called('open_window')).toHaveLength(before + 1);
    expect(fake.called('list_windows')).toHaveLength(0);
  });
});

describe('the chooser', () => {
  const confirm = (extra: Record<string, unknown> = {}) => ({
    artworkId: HARBOUR,
    title: 'Morning Harbour',
    window: KRITA,
    showsCursor: true,
    microphone: false,
    systemAudio: false,
    remember: true,
    select: false,
    ...extra,
  });

  it.each([
    ['no window', { window: null }],
    ['a window without an id', { window: { app: 'Krita', title: 'x' } }],
    ['no artwork', { artworkId: 5 }],
  ])('a confirmation with %s is ignored', async (_what, extra) => {
    const { fake, panel } = await home();
    fake.emit('chooser-confirm', confirm(extra));
    await Promise.resolve();
    expect(fake.called('start_recording')).toHaveLength(0);
    expect(panel.dialogs.get().newOpen).toBe(false);
  });

  it('starts the chosen window and remembers it; select opens the new-artwork dialog instead', async () => {
    const { fake, panel } = await home();
    fake.emit('chooser-confirm', confirm({ select: true }));
    expect(panel.dialogs.get().newOpen).toBe(true);
    expect(fake.called('start_recording')).toHaveLength(0);
    fake.emit('chooser-confirm', confirm());
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('recording'));
    expect(fake.called('start_recording')[0]?.args[0]).toMatchObject({ artworkId: HARBOUR, windowId: KRITA.id });
    expect(fake.script.remembered[HARBOUR]).toEqual({ app: 'Krita', title: 'harbour.kra' });
  });
});
