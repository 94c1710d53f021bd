// The panel's actions on the library and its artworks: reading the library,
// opening an artwork or the settings, creating, renaming and trashing
// artworks, removing and revealing clips, queueing a sync, the quality.

import type { Artwork } from '../../account/api';
import type { LibraryState } from '../../account/library';
import { settings } from '../../settings';
import type { Quality } from '../../shell/storage';
import type { Core } from '../core';
import { recentOrder } from '../library';
import { TEXT } from '../texts';

export function artworkFlows(core: Core) {
  const { backend, nav, dialogs, session, library, recording, activity, preferences, sync } = core;
  const busy = () => nav.get().busy || backend.updaterLocked();

  async function loadLibrary(): Promise<void> {
    if (!session.get().session) return;
    // The selection stays while its artwork is listed; otherwise the most
    // recent one is selected.
    const selectListed = ({ artworks, takes }: LibraryState) => {
      const selected = nav.get().selectedId;
      if (!(selected && artworks.some((artwork) => artwork.id === selected))) {
        nav.select(recentOrder(artworks, takes)[0]?.id ?? null);
      }
    };
    try {
      selectListed(await library.load(selectListed));
    } catch {
      nav.setError(TEXT.library);
    }
  }

  function openArtwork(artwork: Pick<Artwork, 'id' | 'title'>) {
    dialogs.set({ trashId: null, moreOpen: false, renaming: false });
    nav.set({ highlight: null, pickedClip: null });
    nav.showArtwork(artwork.id);
    if (nav.idle()) core.toTakes(artwork.id, artwork.title);
  }

  function openSettings() {
    nav.showSettings();
    dialogs.set({ moreOpen: false, renaming: false });
    if (nav.idle()) nav.setMode({ name: 'settings' });
    preferences.refreshAccess();
    preferences.refreshDesktop();
  }

  function openNew() {
    if (recording.get().recording || backend.updaterLocked()) return;
    nav.clearError();
    dialogs.set({ trashId: null, newOpen: true });
  }

  async function create(): Promise<void> {
    const title = dialogs.get().newTitle.trim();
    if (!title || recording.get().recording || busy()) return;
    nav.clearError();
    if (!session.get().session) return;
    nav.setBusy(true);
    try {
      const made = await library.create(title);
      dialogs.set({ newOpen: false, newTitle: '', renaming: false, moreOpen: false });
      nav.showArtwork(made.id);
      if (nav.idle()) core.toTakes(made.id, made.title);
    } catch (failure) {
      nav.showFailure(failure, TEXT.create);
    } finally {
      nav.setBusy(false);
    }
  }

  async function rename(artwork: Artwork, typed: string): Promise<void> {
    const title = typed.trim();
    if (!title || title === artwork.title) {
      dialogs.setRenaming(false);
      return;
    }
    if (!session.get().session) return;
    nav.setBusy(true);
    nav.clearError();
    try {
      const kept = await library.rename(artwork, title);
      const mode = nav.get().mode;
      if ((mode.name === 'takes' || mode.name === 'stopped') && mode.artworkId === artwork.id) {
        nav.setMode({ ...mode, title: kept });
      }
      recording.retitle(artwork.id, kept);
      dialogs.setRenaming(false);
    } catch (failure) {
      nav.showFailure(failure, TEXT.rename);
    } finally {
      nav.setBusy(false);
    }
  }

  function openTrash(id: string) {
    if (backend.updaterLocked()) return;
    dialogs.set({ moreOpen: false, trashId: id });
  }

  async function confirmTrash(): Promise<void> {
    const id = dialogs.get().trashId;
    if (!id || !session.get().session || busy()) return;
    nav.setBusy(true);
    nav.clearError();
    try {
      const rest = await library.trash(id);
      dialogs.closeTrash();
      const next = recentOrder(rest, [], (artwork) => core.clipListOf(artwork.id).lastAt)[0] ?? null;
      nav.set({ selectedId: next?.id ?? null, page: 'artwork' });
      if (nav.idle()) {
        if (next) core.toTakes(next.id, next.title);
        else nav.setMode({ name: 'home' });
      }
    } catch (failure) {
      nav.showFailure(failure, TEXT.trash);
    } finally {
      nav.setBusy(false);
    }
  }

  // Removes a clip file; true when it went.
  async function removeTake(path: string): Promise<boolean> {
    nav.clearError();
    nav.setBusy(true);
    try {
      await backend.removeTake(path);
      await loadLibrary();
      return true;
    } catch (failure) {
      nav.showFailure(failure, TEXT.remove);
      return false;
    } finally {
      nav.setBusy(false);
    }
  }

  // Shows the clip in the file manager; without one, the selected artwork's
  // newest clip on this computer.
  async function reveal(path?: string | null): Promise<void> {
    let target = path ?? null;
    const selected = nav.get().selectedId;
    if (!target && selected) {
      const items = core.clipListOf(selected).items.filter((item) => item.path);
      target = items[items.length - 1]?.path ?? null;
    }
    if (!target) {
      nav.showNotice('No recordings on this computer yet');
      return;
    }
    try {
      await backend.revealRecording(target);
    } catch (failure) {
      nav.showFailure(failure, TEXT.reveal);
    }
  }

  const openOnWeb = (id: string) => backend.openAddress(`${settings.webOrigin}/library/${id}`);

  // Queues an artwork for syncing; the sync run takes it from the queue.
  function queueSync(artworkId: string) {
    sync.queue(artworkId, core.titleOf(artworkId));
    nav.select(artworkId);
    nav.showNotice('Syncing to cloud');
  }

  // The quality stays while anything records, saves, syncs or waits.
  function chooseQuality(next: Quality) {
    const working = activity.get().save ?? activity.get().sync;
    if (recording.get().recording || working || nav.get().mode.name === 'stopped') return;
    preferences.setQuality(next);
  }

  return {
    loadLibrary,
    openArtwork,
    openSettings,
    openNew,
    create,
    rename,
    openTrash,
    confirmTrash,
    removeTake,
    reveal,
    openOnWeb,
    queueSync,
    chooseQuality,
  };
}

export type ArtworkFlows = ReturnType<typeof artworkFlows>;
