// The panel's state: its mode, the session and account, and the library.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { fetchLibrary, fetchProfile, type Artwork } from '../account/api';
import { accessToken, authClient, onSessionChange, signOut, storedSession, type Session } from '../account/auth';
import type { Profile } from '../account/rules';
import { currentRecording, listTakes, openWindow, screenAccessGranted } from '../shell/commands';
import type { RecordingRecord, TakeEntry } from '../shell/types';
import { recentOrder } from './library';

export type Mode =
  | { name: 'boot' }
  | { name: 'signed-out' }
  | { name: 'permission' }
  | { name: 'home' }
  | { name: 'takes'; artworkId: string; title: string }
  | { name: 'recording' }
  | { name: 'stopped'; artworkId: string; title: string; take: number; seconds: number; path: string }
  | { name: 'settings' };

export type Page = 'artwork' | 'settings';

export const LIBRARY_FAILED_TEXT = 'The library could not be opened.';
const PERMISSION_POLL_MS = 1500;

export function usePanel() {
  const [mode, setModeState] = useState<Mode>({ name: 'boot' });
  const modeRef = useRef(mode);
  const setMode = useCallback((next: Mode) => {
    modeRef.current = next;
    setModeState(next);
  }, []);

  const [session, setSession] = useState<Session | null>(null);
  const sessionRef = useRef<Session | null>(null);
  const [profile, setProfile] = useState<Profile | null>(null);
  const [imageToken, setImageToken] = useState<string | null>(null);
  const [artworks, setArtworks] = useState<Artwork[]>([]);
  const [takes, setTakes] = useState<TakeEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [page, setPage] = useState<Page>('artwork');
  const [search, setSearch] = useState('');
  const [recording, setRecording] = useState<RecordingRecord | null>(null);
  const [relaunchOffered, setRelaunchOffered] = useState(false);

  const enter = useCallback(async () => {
    let running: RecordingRecord | null = null;
    try {
      running = await currentRecording();
    } catch {
      running = null;
    }
    if (running) {
      if (modeRef.current.name !== 'recording') {
        setRecording(running);
        setSelectedId(running.artworkId);
        setPage('artwork');
        setMode({ name: 'recording' });
        void openWindow();
      }
      return;
    }
    let allowed = false;
    try {
      allowed = await screenAccessGranted();
    } catch {
      allowed = false;
    }
    if (allowed) {
      setMode({ name: 'home' });
    } else {
      setMode({ name: 'permission' });
      void openWindow();
    }
  }, [setMode]);

  // Start-up, then every change of the session.
  useEffect(() => {
    if (!authClient()) {
      setMode({ name: 'signed-out' });
      void openWindow();
      return;
    }
    let live = true;
    void storedSession().then((stored) => {
      if (!live) return;
      sessionRef.current = stored;
      setSession(stored);
      if (stored) {
        void enter();
      } else if (modeRef.current.name === 'boot') {
        setMode({ name: 'signed-out' });
        void openWindow();
      }
    });
    const stop = onSessionChange((next) => {
      if (!live) return;
      sessionRef.current = next;
      setSession(next);
      if (!next) {
        setMode({ name: 'signed-out' });
      } else if (modeRef.current.name === 'signed-out' || modeRef.current.name === 'boot') {
        void enter();
      }
    });
    return () => {
      live = false;
      stop();
    };
  }, [enter, setMode]);

  // The profile and the picture token follow the session's user and token.
  const sessionKey = session?.access_token ?? '';
  useEffect(() => {
    setProfile(null);
    setImageToken(null);
    if (!sessionKey) return;
    let live = true;
    const current = sessionRef.current;
    accessToken(current)
      .then((token) => {
        if (!live) return;
        setImageToken(token);
        return fetchProfile(token).then((value) => live && setProfile(value));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [sessionKey]);

  // Screen access is asked again every 1.5 s while it is missing.
  useEffect(() => {
    if (mode.name !== 'permission') return;
    const timer = setInterval(() => {
      screenAccessGranted().then(
        (allowed) => allowed && modeRef.current.name === 'permission' && setMode({ name: 'home' }),
        () => {},
      );
    }, PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [mode.name, setMode]);

  const loadLibrary = useCallback(async () => {
    const current = sessionRef.current;
    if (!current) return;
    try {
      const [nextArtworks, nextTakes] = await Promise.all([
        accessToken(current).then(fetchLibrary),
        listTakes(),
      ]);
      setArtworks(nextArtworks);
      setTakes(nextTakes);
      setSelectedId((selected) => {
        if (selected && nextArtworks.some((artwork) => artwork.id === selected)) return selected;
        return recentOrder(nextArtworks, nextTakes)[0]?.id ?? null;
      });
    } catch {
      setError(LIBRARY_FAILED_TEXT);
    } finally {
      setLoaded(true);
    }
  }, []);

  useEffect(() => {
    if (!session) return;
    if (mode.name === 'home' || (mode.name === 'recording' && !loaded)) void loadLibrary();
    // The library is read when the mode becomes home, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode.name, session !== null]);

  const ordered = useMemo(() => recentOrder(artworks, takes), [artworks, takes]);
  const selected = artworks.find((artwork) => artwork.id === selectedId) ?? null;

  const openArtwork = useCallback(
    (artwork: Artwork) => {
      setSelectedId(artwork.id);
      setPage('artwork');
      const current = modeRef.current.name;
      if (current === 'home' || current === 'takes' || current === 'settings') {
        setMode({ name: 'takes', artworkId: artwork.id, title: artwork.title });
      }
    },
    [setMode],
  );

  const openSettings = useCallback(() => {
    setPage('settings');
    const current = modeRef.current.name;
    if (current !== 'recording' && current !== 'stopped') setMode({ name: 'settings' });
  }, [setMode]);

  const logOut = useCallback(async () => {
    setError('');
    try {
      await signOut();
    } catch {
      // The session ends here whatever the service answered.
    }
  }, []);

  const checkAgain = useCallback(async () => {
    let allowed = false;
    try {
      allowed = await screenAccessGranted();
    } catch {
      allowed = false;
    }
    if (allowed) setMode({ name: 'home' });
    else setRelaunchOffered(true);
  }, [setMode]);

  return {
    mode,
    setMode,
    session,
    profile,
    imageToken,
    artworks: ordered,
    takes,
    loaded,
    error,
    setError,
    selected,
    page,
    search,
    setSearch,
    recording,
    relaunchOffered,
    openArtwork,
    openSettings,
    logOut,
    checkAgain,
    loadLibrary,
  };
}

export type PanelState = ReturnType<typeof usePanel>;
