// The panel's stores and what is worked out from them: the clip lists, the
// library order, the facts the rules read, the window of each artwork.

import type { Session } from '../account/auth';
import { createLibraryStore, keptArtworks } from '../account/library';
import { createSessionStore } from '../account/session';
import { buildClipList, type ClipList } from '../clips/list';
import { createLapseStores } from '../lapse/store';
import { artworkProblem, clipProblem, syncFailure } from '../clips/notes';
import { createActivityStore } from '../recording/activity';
import { createClock } from '../recording/clock';
import { createRecordingStore, type StoppedClip } from '../recording/store';
import { clipLinks } from '../sync/records';
import { SyncQueue } from '../sync/queue';
import { blockedReason } from '../updates/rules';
import type { PanelBackend } from './backend';
import { createDialogs } from './dialogs';
import { recentOrder } from './library';
import { createNav } from './nav';
import { createPicker } from './picker';
import { createPreferences } from './preferences';
import type { Facts } from './rules';
import { createWindowsStore, windowView } from './windows';

// The last answer of fn, worked out again only when one of its inputs is
// not the same object as before.
function memo<A extends readonly unknown[], T>(inputs: () => A, fn: (...args: [...A]) => T): () => T {
  let last: { args: A; value: T } | null = null;
  return () => {
    const args = inputs();
    if (last && args.length === last.args.length && args.every((arg, i) => Object.is(arg, last!.args[i]))) {
      return last.value;
    }
    last = { args, value: fn(...(args as unknown as [...A])) };
    return last.value;
  };
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export function createCore(backend: PanelBackend) {
  const nav = createNav();
  const dialogs = createDialogs();
  const session = createSessionStore<Session>(backend.auth);
  const owner = () => session.get().session?.user?.id ?? null;
  const library = createLibraryStore(
    {
      token: () => session.token(),
      fetchLibrary: backend.web.fetchLibrary,
      listTakes: () => backend.listTakes(),
      createArtwork: backend.web.createArtwork,
      renameArtwork: backend.web.renameArtwork,
      trashArtwork: backend.web.trashArtwork,
    },
    {
      read: () => {
        const account = owner();
        return account ? keptArtworks(backend.readKeptLibrary(account)) : null;
      },
      write: (artworks) => {
        const account = owner();
        if (account) backend.writeKeptLibrary(account, artworks);
      },
      forget: () => backend.forgetKeptLibrary(),
    },
  );
  const activity = createActivityStore(backend.now);
  const clock = createClock(backend.now);
  const recording = createRecordingStore(backend, activity, clock);
  const windows = createWindowsStore(backend);
  const preferences = createPreferences(backend);
  const picker = createPicker(backend, nav);
  const { lapses, exports } = createLapseStores(backend, (exported) =>
    nav.showNotice(`Time-lapse saved as ${fileName(exported.path)}.`),
  );
  // Set once the library flows exist; the queue reads the library anew as
  // each run begins and ends, and adds the clips it sends in between.
  let reloadLibrary = async () => {};
  const sync = new SyncQueue({
    signedIn: () => library.get().fresh && session.get().session !== null,
    updating: backend.updaterLocked,
    artwork: (id) => library.find(id),
    replaceTakes: (id, own) => library.replaceTakes(id, own),
    setActivity: (next) => activity.set('sync', next),
    token: () => session.token(),
    reloadLibrary: () => reloadLibrary(),
    addSegment: (id, segment) => library.addSegment(id, segment),
    owner,
  });

  const clipLists = memo(
    () => [library.get().artworks, library.get().takes, sync.get().records] as const,
    (artworks, takes, records) => {
      const lists = new Map<string, ClipList>();
      for (const artwork of artworks) {
        const own = takes.filter((take) => take.artworkId === artwork.id);
        const links = clipLinks(artwork.id, records[artwork.id], artwork.segments);
        lists.set(artwork.id, buildClipList(artwork.segments, own, links));
      }
      return lists;
    },
  );
  const clipListOf = (id: string) => clipLists().get(id) ?? buildClipList([], []);
  const ordered = memo(
    () => [library.get().artworks, library.get().takes, clipLists()] as const,
    (artworks, takes, lists) => recentOrder(artworks, takes, (artwork) => lists.get(artwork.id)?.lastAt ?? 0),
  );
  // What the page says stands in the way; what of it holds the Sync buttons
  // back (the clips); and a failed sync that the page offers to retry.
  const problemOf = (id: string) => artworkProblem(clipListOf(id), sync.get().records[id]);
  const blockingProblemOf = (id: string) => clipProblem(clipListOf(id));
  const syncFailureOf = (id: string) => syncFailure(clipListOf(id), sync.get().records[id]);
  const stopped = memo(
    () => [nav.get().mode] as const,
    (mode): StoppedClip | null =>
      mode.name === 'stopped'
        ? { artworkId: mode.artworkId, title: mode.title, take: mode.take, seconds: mode.seconds, path: mode.path }
        : null,
  );
  const facts = memo(
    () =>
      [
        nav.get().busy || backend.updaterLocked(),
        nav.get().busy || backend.updaterBlocksRecording(),
        recording.get().recording,
        activity.get().save,
        activity.get().sync,
        stopped(),
        sync.get().syncing,
      ] as const,
    (busy, recordingBusy, running, saving, working, stoppedClip, syncing): Facts => ({
      busy,
      recordingBusy,
      recording: running,
      activity: saving,
      syncActivity: working,
      stopped: stoppedClip,
      syncing,
    }),
  );
  const windowOf = (id: string) => windowView(id, recording.get().recording, windows.get());
  const titleOf = library.titleOf;
  // The artwork page of an artwork, in the "takes" mode.
  const toTakes = (id: string, title?: string) =>
    nav.setMode({ name: 'takes', artworkId: id, title: title ?? titleOf(id) });
  // What an update must wait for, if anything.
  const updateBlocked = () =>
    blockedReason({
      recording: recording.get().recording !== null,
      processingOrSyncing: activity.get().save !== null || activity.get().sync !== null || sync.get().syncing.size > 0,
      stoppedClip: stopped() !== null,
      actionPending: nav.get().busy || recording.get().starting,
    });

  const core = {
    backend,
    nav,
    dialogs,
    session,
    library,
    activity,
    clock,
    recording,
    windows,
    preferences,
    picker,
    lapses,
    exports,
    sync,
    clipListOf,
    ordered,
    problemOf,
    blockingProblemOf,
    syncFailureOf,
    stopped,
    facts,
    windowOf,
    titleOf,
    toTakes,
    updateBlocked,
    setReloadLibrary(load: () => Promise<void>) {
      reloadLibrary = load;
    },
  };
  return core;
}

export type Core = ReturnType<typeof createCore>;
