import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, HARBOUR, SESSION, type FakeScript } from '../../../tests/support/panelBackend';
import { createPanel } from '../app';

afterEach(() => vi.useRealTimers());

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

  it('without a session shows the sign-in form; signing in then comes home', async () => {
    const { fake, panel } = open({ session: null });
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('signed-out'));
    expect(fake.called('open_window')).toHaveLength(1);
    fake.signIn();
    await vi.waitFor(() => expect(panel.nav.get().mode.name).toBe('home'));
    expect(panel.session.get().session).toBe(SESSION);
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
