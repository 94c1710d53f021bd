// The person's library: their artworks from the web application and the
// clips on this computer, with the edits made to artworks (create, rename,
// move to trash). Failures are the caller's to show.

import type { TakeEntry } from '../shell/contract';
import { createState } from '../state/store';
import type { Artwork, Segment } from './api';

export interface LibraryBackend {
  token: () => Promise<string>;
  fetchLibrary: (token: string) => Promise<Artwork[]>;
  listTakes: () => Promise<TakeEntry[]>;
  createArtwork: (token: string, title: string) => Promise<Artwork>;
  renameArtwork: (token: string, slug: string, title: string) => Promise<{ title: string }>;
  trashArtwork: (token: string, id: string) => Promise<unknown>;
}

// The list kept from the person's last run: what it holds for the account
// now signed in, a new list to keep, and forgetting it at sign-out.
export interface LibraryKeeper {
  read: () => Artwork[] | null;
  write: (artworks: Artwork[]) => void;
  forget: () => void;
}

const noKeeper: LibraryKeeper = { read: () => null, write: () => {}, forget: () => {} };

export interface LibraryState {
  artworks: Artwork[];
  takes: TakeEntry[];
  // There is a list to show: the kept one, or the first load has ended
  // either way.
  loaded: boolean;
  // The web application's own answer has arrived in this session.
  fresh: boolean;
}

// A kept artwork as the list shows it: anything else in the kept list is
// left out.
export function keptArtworks(kept: unknown[] | null): Artwork[] | null {
  if (!kept) return null;
  const text = (value: unknown) => typeof value === 'string';
  const artworks = kept.filter(
    (entry): entry is Artwork =>
      !!entry &&
      typeof entry === 'object' &&
      text((entry as Artwork).id) &&
      text((entry as Artwork).slug) &&
      text((entry as Artwork).title) &&
      (entry as Artwork).published === false &&
      Array.isArray((entry as Artwork).segments),
  );
  return artworks.length > 0 ? artworks : null;
}

export function createLibraryStore(backend: LibraryBackend, keeper: LibraryKeeper = noKeeper) {
  const state = createState<LibraryState>({ artworks: [], takes: [], loaded: false, fresh: false });
  // The takes asked for as the page starts, for the first load only.
  let earlyTakes: Promise<TakeEntry[]> | null = null;
  // A list the web application gave, changed by an edit since, is kept as
  // it now stands.
  const keepEdited = () => {
    if (state.get().fresh) keeper.write(state.get().artworks);
  };
  const titleOf = (id: string) => state.get().artworks.find((artwork) => artwork.id === id)?.title ?? '';

  return {
    get: state.get,
    subscribe: state.subscribe,
    titleOf,
    find: (id: string) => state.get().artworks.find((artwork) => artwork.id === id),

    // Reads the artworks and the takes anew. Before the first answer, the
    // list kept from the last run shows as soon as the takes are read
    // (onKept is then told); the answer replaces it and is kept in turn.
    async load(onKept?: (shown: LibraryState) => void): Promise<LibraryState> {
      const artworks = backend.token().then(backend.fetchLibrary);
      const takes = earlyTakes ?? backend.listTakes();
      earlyTakes = null;
      const kept = state.get().loaded ? null : keeper.read();
      if (kept) {
        takes.then(
          (listed) => {
            if (state.get().loaded) return;
            state.set({ artworks: kept, takes: listed, loaded: true });
            onKept?.(state.get());
          },
          () => {},
        );
      }
      try {
        const [fetched, listed] = await Promise.all([artworks, takes]);
        state.set({ artworks: fetched, takes: listed, fresh: true });
        keeper.write(fetched);
      } finally {
        state.set({ loaded: true });
      }
      return state.get();
    },

    // Starts reading the takes before the first load asks for them.
    readTakesEarly() {
      earlyTakes = backend.listTakes();
      earlyTakes.catch(() => {});
    },

    // Forgets the lists, as a sign-out does: nothing of one account shows
    // while the next one's library is read, nor is kept for the next run.
    clear() {
      earlyTakes = null;
      keeper.forget();
      state.set({ artworks: [], takes: [], loaded: false, fresh: false });
    },

    replaceTakes(artworkId: string, own: TakeEntry[]) {
      state.set(({ takes }) => ({ takes: [...takes.filter((take) => take.artworkId !== artworkId), ...own] }));
    },

    // A segment the web application has just accepted, until the library
    // is read again; one already listed is not added twice.
    addSegment(artworkId: string, segment: Segment) {
      state.set(({ artworks }) => ({
        artworks: artworks.map((artwork) => {
          const segments = Array.isArray(artwork.segments) ? artwork.segments : [];
          if (artwork.id !== artworkId || segments.some((entry) => entry.source === segment.source)) return artwork;
          return { ...artwork, segments: [...segments, segment] };
        }),
      }));
      keepEdited();
    },

    putTake(take: TakeEntry) {
      state.set(({ takes }) => ({ takes: [...takes.filter((entry) => entry.path !== take.path), take] }));
    },

    async create(title: string): Promise<Artwork> {
      const artwork = await backend.token().then((token) => backend.createArtwork(token, title));
      const made: Artwork = { ...artwork, segments: Array.isArray(artwork.segments) ? artwork.segments : [] };
      state.set(({ artworks }) => ({ artworks: [made, ...artworks.filter((entry) => entry.id !== made.id)] }));
      keepEdited();
      return made;
    },

    // The title the web application kept.
    async rename(artwork: Artwork, title: string): Promise<string> {
      const renamed = await backend.token().then((token) => backend.renameArtwork(token, artwork.slug, title));
      const kept = typeof renamed?.title === 'string' && renamed.title ? renamed.title : title;
      state.set(({ artworks }) => ({
        artworks: artworks.map((entry) => (entry.id === artwork.id ? { ...entry, title: kept } : entry)),
      }));
      keepEdited();
      return kept;
    },

    // The artworks left.
    async trash(id: string): Promise<Artwork[]> {
      await backend.token().then((token) => backend.trashArtwork(token, id));
      const rest = state.get().artworks.filter((artwork) => artwork.id !== id);
      state.set({ artworks: rest });
      keepEdited();
      return rest;
    },
  };
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;
