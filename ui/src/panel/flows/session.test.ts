import { afterEach, describe, expect, it, vi } from 'vitest';
import { artwork, fakeBackend, HARBOUR, MARKET, SESSION, type FakeScript } from '../../../tests/support/panelBackend';
import { createPanel } from '../app';

afterEach(() => vi.useRealTimers());

// A promise with its resolve, to hold an answer back.
function gate() {
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  return { held, release };
}

// A connected panel whose library answer waits for answer.release().
function openHeldLibrary(script: Partial<FakeScript>) {
  const fake = fakeBackend(script);
  const answer = gate();
  const fetchLibrary = fake.backend.web.fetchLibrary;
  fake.backend.web.fetchLibrary = async (token) => {
    await answer.held;
    return fetchLibrary(token);
  };
  const panel = createPanel(fake.backend);
  panel.connect();
  return { fake, panel, answer };
}

function open(script: Partial<FakeScript> = {}) {
  const fake = fakeBackend(script);
  const panel = createPanel(fake.backend);
  const stop = panel.connect();
  return { fake, panel, stop };
}

describe('the start', () => {
  it('with a kept session comes home, brings nothing forward, and reads the library', async () => {
    const { fake, panel } = open();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
    expect(fake.called('open_window')).toHaveLength(0);
    expect(panel.session.get().profile).toEqual({ displayName: 'Demo', avatarUrl: '' });
  });

  it('asks about a running recording, screen access and the takes while the session is restored, once', async () => {
    const fake = fakeBackend();
    const restore = gate();
    const stored = fake.backend.auth.stored;
    fake.backend.auth.stored = async () => {
      await restore.held;
      return stored();
    };
    const panel = createPanel(fake.backend);
    panel.connect();
    await Promise.resolve();
    expect(fake.called('current_recording')).toHaveLength(1);
    expect(fake.called('screen_access_granted')).toHaveLength(1);
    expect(fake.called('list_takes')).toHaveLength(1);
    expect(panel.nav.get().mode.name).toBe('boot');
    restore.release();
    await vi.waitFor(() => expect(panel.library.get().fresh).toBe(true));
    expect(panel.nav.get().mode.name).toBe('home');
    expect(fake.called('current_recording')).toHaveLength(1);
    expect(fake.called('screen_access_granted')).toHaveLength(1);
    expect(fake.called('list_takes')).toHaveLength(1);
  });

  it('shows the list kept from the last run until the web application answers, then keeps its answer', async () => {
    const { fake, panel, answer } = openHeldLibrary({
      kept: { owner: 'demo-user', artworks: [artwork(MARKET, 'Night Market, kept')] },
    });
    await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
    expect(panel.library.get()).toMatchObject({
      fresh: false,
      artworks: [{ id: MARKET, title: 'Night Market, kept' }],
    });
    expect(panel.nav.get().selectedId).toBe(MARKET);
    answer.release();
    await vi.waitFor(() => expect(panel.library.get().fresh).toBe(true));
    expect(panel.library.get().artworks.map((entry) => entry.title)).toEqual(['Morning Harbour', 'Night Market']);
    expect(fake.script.kept?.owner).toBe('demo-user');
    expect(fake.script.kept?.artworks).toEqual(panel.library.get().artworks);
    // An edit is kept too; signing out forgets the list.
    await panel.rename(panel.library.get().artworks[0]!, 'Harbour at dawn');
    expect((fake.script.kept?.artworks[0] as { title: string }).title).toBe('Harbour at dawn');
    panel.openSettings();
    await panel.logOut();
    expect(fake.script.kept).toBeNull();
  });

  it.each([
    ['another account', { owner: 'someone-else', artworks: [artwork(MARKET, 'Theirs')] }],
    ['entries that are not artworks', { owner: 'demo-user', artworks: [null, { id: 7 }, 'text'] }],
  ])('never shows a kept list of %s', async (_, kept) => {
    const { fake, panel, answer } = openHeldLibrary({ kept });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    await vi.waitFor(() => expect(fake.called('list_takes').length).toBeGreaterThan(0));
    await Promise.resolve();
    expect(panel.library.get()).toMatchObject({ loaded: false, artworks: [] });
    answer.release();
    await vi.waitFor(() => expect(panel.library.get().fresh).toBe(true));
  });

  it('without a session shows the sign-in form; signing in then comes home', async () => {
    const { fake, panel } = open({ session: null });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('signed-out'));
    expect(fake.called('open_window')).toHaveLength(1);
    fake.signIn();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    expect(panel.session.get().session).toBe(SESSION);
    // The sign-in asks anew; the answers from the start are not used.
    expect(fake.called('current_recording')).toHaveLength(2);
    expect(fake.called('screen_access_granted')).toHaveLength(2);
  });

  it('takes over a recording the backend runs and shows it', async () => {
    const running = {
      artworkId: HARBOUR,
      title: 'Morning Harbour',
      source: 'Krita · harbour.kra',
      shot: null,
      take: 2,
      startedAt: 1_799_999_990_000,
      pausedMs: 0,
      pausedAt: 1_799_999_995_000,
    };
    const { fake, panel } = open({ recording: running });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('recording'));
    expect(panel.recording.get().recording).toEqual(running);
    expect(panel.nav.get().selectedId).toBe(HARBOUR);
    expect(fake.called('open_window')).toHaveLength(1);
    // The library is read once for it.
    await vi.waitFor(() => expect(panel.library.get().loaded).toBe(true));
  });

  it('without screen access waits on the permission screen and asks again until allowed', async () => {
    vi.useFakeTimers();
    const { fake, panel } = open({ screenAccess: false });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('permission'));
    await vi.advanceTimersByTimeAsync(1600);
    expect(panel.nav.get().mode.name).toBe('permission');
    await panel.checkAgain();
    expect(panel.preferences.get().relaunchOffered).toBe(true);
    fake.script.screenAccess = true;
    await vi.advanceTimersByTimeAsync(1600);
    expect(panel.nav.get().mode.name).toBe('home');
    const asked = fake.called('screen_access_granted').length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(fake.called('screen_access_granted')).toHaveLength(asked);
  });

  it('log out ends the session and shows the sign-in form; not while the updater works', async () => {
    const { fake, panel } = open();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    fake.script.updaterLocked = true;
    await panel.logOut();
    expect(fake.called('sign_out')).toHaveLength(0);
    fake.script.updaterLocked = false;
    await vi.waitFor(() => expect(panel.library.get().artworks.length).toBeGreaterThan(0));
    panel.nav.select(panel.library.get().artworks[0]!.id);
    panel.openNew();
    // Log out is on the settings page.
    panel.openSettings();
    await panel.logOut();
    expect(panel.nav.get().mode.name).toBe('signed-out');
    expect(panel.session.get().session).toBeNull();
    // Nothing of this account stays for the next one to see.
    expect(panel.library.get()).toMatchObject({ artworks: [], takes: [], loaded: false });
    expect(panel.nav.get().selectedId).toBeNull();
    expect(panel.dialogs.get().newOpen).toBe(false);
    // The next sign-in lands on the library, not on the settings left behind.
    fake.signIn();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    expect(panel.nav.get().page).toBe('artwork');
  });

  it('stopping the panel stops following the session', async () => {
    const { fake, panel, stop } = open({ session: null });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('signed-out'));
    stop();
    fake.signIn();
    await Promise.resolve();
    expect(panel.nav.get().mode.name).toBe('signed-out');
  });
});
