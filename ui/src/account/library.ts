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

export interface LibraryState {
  artworks: Artwork[];
  takes: TakeEntry[];
  // The first load has ended, either way.
  loaded: boolean;
}

export function createLibraryStore(backend: LibraryBackend) {
  const state = createState<LibraryState>({ artworks: [], takes: [], loaded: false });
  const titleOf = (id: string) => state.get().artworks.find((artwork) => artwork.id === id)?.title ?? '';

  return {
    get: state.get,
    subscribe: state.subscribe,
    titleOf,
    find: (id: string) => state.get().artworks.find((artwork) => artwork.id === id),

    // Reads the artworks and the takes anew.
    async load(): Promise<LibraryState> {
      try {
        const [artworks, takes] = await Promise.all([backend.token().then(backend.fetchLibrary), backend.listTakes()]);
        state.set({ artworks, takes });
      } finally {
        state.set({ loaded: true });
      }
      return state.get();
    },

    // Forgets the lists, as a sign-out does: nothing of one account shows
    // while the next one's library is read.
    clear() {
      state.set({ artworks: [], takes: [], loaded: false });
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
    },

    putTake(take: TakeEntry) {
      state.set(({ takes }) => ({ takes: [...takes.filter((entry) => entry.path !== take.path), take] }));
    },

    async create(title: string): Promise<Artwork> {
      const artwork = await backend.token().then((token) => backend.createArtwork(token, title));
      const made: Artwork = { ...artwork, segments: Array.isArray(artwork.segments) ? artwork.segments : [] };
      state.set(({ artworks }) => ({ artworks: [made, ...artworks.filter((entry) => entry.id !== made.id)] }));
      return made;
    },

    // The title the web application kept.
    async rename(artwork: Artwork, title: string): Promise<string> {
      const renamed = await backend.token().then((token) => backend.renameArtwork(token, artwork.slug, title));
      const kept = typeof renamed?.title === 'string' && renamed.title ? renamed.title : title;
      state.set(({ artworks }) => ({
        artworks: artworks.map((entry) => (entry.id === artwork.id ? { ...entry, title: kept } : entry)),
      }));
      return kept;
    },

    // The artworks left.
    async trash(id: string): Promise<Artwork[]> {
      await backend.token().then((token) => backend.trashArtwork(token, id));
      const rest = state.get().artworks.filter((artwork) => artwork.id !== id);
      state.set({ artworks: rest });
      return rest;
    },
  };
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;
