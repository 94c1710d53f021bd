// The person's session with the sign-in service, their profile and the
// token the artwork pictures are fetched with. The panel moves between its
// screens on the changes this store reports.

import { createState, effect } from '../state/store';
import type { Profile } from './rules';

export interface SessionLike {
  access_token: string;
  user?: { email?: string | undefined } | undefined;
}

export interface SessionBackend<S extends SessionLike> {
  // Whether this build names a sign-in service at all.
  available: () => boolean;
  stored: () => Promise<S | null>;
  // Calls back with every later change; answers the unsubscribe.
  onChange: (callback: (session: S | null) => void) => () => void;
  signOut: () => Promise<void>;
  // A current access token for the session.
  token: (session: S | null) => Promise<string>;
  fetchProfile: (token: string) => Promise<Profile>;
}

export interface SessionState<S> {
  session: S | null;
  profile: Profile | null;
  imageToken: string | null;
}

export interface SessionEvents<S> {
  // The build names no sign-in service.
  unavailable(): void;
  // The session kept from the last run, or null.
  restored(session: S | null): void;
  // A later change: a sign-in, a sign-out, a refresh.
  changed(session: S | null): void;
}

export function createSessionStore<S extends SessionLike>(backend: SessionBackend<S>) {
  const state = createState<SessionState<S>>({ session: null, profile: null, imageToken: null });

  return {
    get: state.get,
    subscribe: state.subscribe,
    token: () => backend.token(state.get().session),

    async signOut(): Promise<void> {
      try {
        await backend.signOut();
      } catch {
        // The session ends here whatever the service answered.
      }
    },

    // Restores the session, follows its changes, and keeps the profile and
    // the picture token in step with the session's token.
    watch(events: SessionEvents<S>): () => void {
      if (!backend.available()) {
        events.unavailable();
        return () => {};
      }
      let live = true;
      void backend.stored().then((stored) => {
        if (!live) return;
        state.set({ session: stored });
        events.restored(stored);
      });
      const stopChanges = backend.onChange((next) => {
        if (!live) return;
        state.set({ session: next });
        events.changed(next);
      });
      const stopProfile = effect(
        [state],
        () => state.get().session?.access_token ?? '',
        (token) => {
          state.set({ profile: null, imageToken: null });
          if (!token) return;
          let current = true;
          backend
            .token(state.get().session)
            .then((fresh) => {
              if (!current) return;
              state.set({ imageToken: fresh });
              return backend.fetchProfile(fresh).then((profile) => {
                if (current) state.set({ profile });
              });
            })
            .catch(() => {});
          return () => {
            current = false;
          };
        },
      );
      return () => {
        live = false;
        stopChanges();
        stopProfile();
      };
    },
  };
}

export type SessionStore<S extends SessionLike = SessionLike> = ReturnType<typeof createSessionStore<S>>;
