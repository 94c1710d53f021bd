// How the panel moves with the session and the desktop's permission: the
// start (sign-in, permission or the library, or a recording that already
// runs), the library read when the panel comes home, the permission asked
// again while it is missing, signing out, and the sync queue's start.

import { effect } from '../../state/store';
import type { RecordingRecord } from '../../shell/contract';
import type { Core } from '../core';
import { orFalse } from '../preferences';
import type { ArtworkFlows } from './artworks';

export const PERMISSION_POLL_MS = 1500;

export function sessionFlows(core: Core, artworks: ArtworkFlows) {
  const { backend, nav, dialogs, session, library, recording, preferences, sync } = core;
  const modeName = () => nav.get().mode.name;

  // A recording the backend runs already: the panel shows it.
  function adopt(running: RecordingRecord) {
    recording.adopt(running);
    nav.showArtwork(running.artworkId);
    dialogs.closeDiscard();
    nav.setMode({ name: 'recording' });
    void backend.openWindow();
  }

  // What entering asks the backend, both at once.
  const ask = () => ({
    running: backend.currentRecording().catch((): RecordingRecord | null => null),
    granted: orFalse(backend.screenAccessGranted),
  });

  // After a sign-in: the running recording, else the library, else the
  // permission screen. At start the answers were asked while the stored
  // session was being restored.
  async function enter(answers = ask()): Promise<void> {
    const running = await answers.running;
    if (running) {
      if (!(modeName() === 'recording' && recording.get().recording)) adopt(running);
      return;
    }
    if (await answers.granted) {
      nav.setMode({ name: 'home' });
    } else {
      nav.setMode({ name: 'permission' });
      preferences.refreshDesktop();
      void backend.openWindow();
    }
  }

  async function logOut(): Promise<void> {
    if (backend.updaterLocked()) return;
    nav.clearError();
    await session.signOut();
  }

  async function checkAgain(): Promise<void> {
    if (await orFalse(backend.screenAccessGranted)) nav.setMode({ name: 'home' });
    else preferences.offerRelaunch();
  }

  // The permission screen's Allow.
  async function allowScreen(): Promise<void> {
    if (await orFalse(backend.requestScreenAccess)) nav.setMode({ name: 'home' });
  }

  function watch(): () => void {
    // Asked as the page starts, beside the session's restore: they answer
    // the entries made while the panel still boots (the session kept from
    // the last run), never a later sign-in. The takes are read at once too,
    // for the library's first load.
    let early: ReturnType<typeof ask> | null = ask();
    library.readTakesEarly();
    const bootAnswers = () => {
      if (modeName() !== 'boot') early = null;
      return early ?? undefined;
    };
    const stopSession = session.watch({
      unavailable() {
        nav.setMode({ name: 'signed-out' });
        void backend.openWindow();
      },
      restored(stored) {
        if (stored) {
          void enter(bootAnswers());
        } else if (modeName() === 'boot') {
          early = null;
          library.clear();
          nav.setMode({ name: 'signed-out' });
          void backend.openWindow();
        }
      },
      changed(next) {
        sync.refresh();
        if (!next) {
          // Nothing of this account stays on screen for the next one.
          library.clear();
          dialogs.set({ newOpen: false, trashId: null, discardOpen: false, moreOpen: false, renaming: false });
          core.picker.close();
          nav.set({ selectedId: null, search: '', highlight: null, pickedClip: null, page: 'artwork' });
          nav.clearError();
          nav.setMode({ name: 'signed-out' });
        } else if (modeName() === 'signed-out' || modeName() === 'boot') {
          void enter(bootAnswers());
        }
      },
    });
    // The library is read when the panel comes home, and once for a
    // recording adopted at start.
    const stopLibrary = effect(
      [nav, session],
      () => `${modeName()}|${session.get().session !== null}`,
      () => {
        if (!session.get().session) return;
        const name = modeName();
        if (name === 'home' || (name === 'recording' && !library.get().fresh)) void artworks.loadLibrary();
      },
    );
    // Screen access is asked again every 1.5 s while it is missing.
    const stopPermission = effect(
      [nav],
      () => modeName() === 'permission',
      (asking) => {
        if (!asking) return;
        const timer = setInterval(() => {
          backend.screenAccessGranted().then(
            (allowed) => {
              if (allowed && modeName() === 'permission') nav.setMode({ name: 'home' });
            },
            () => {},
          );
        }, PERMISSION_POLL_MS);
        return () => clearInterval(timer);
      },
    );
    // The queue runs only with a session whose library the web application
    // has given in this run (not the list kept from the last one): a run
    // reads the artwork's uploaded segments to count clips an earlier run
    // sent.
    const stopSync = effect(
      [library, session],
      () => library.get().fresh && session.get().session !== null,
      (ready) => {
        if (!ready) return;
        sync.adopt(library.get().artworks.map((artwork) => artwork.id));
        sync.schedule();
      },
    );
    return () => {
      stopSync();
      stopPermission();
      stopLibrary();
      stopSession();
    };
  }

  return { enter, logOut, checkAgain, allowScreen, watch };
}
