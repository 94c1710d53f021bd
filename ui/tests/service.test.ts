// The account and artwork calls against the stand-in services, through the
// same shell HTTP route the desktop program's page takes.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createArtwork, fetchLibrary, fetchProfile, renameArtwork, trashArtwork } from '../src/account/api';
import {
  accessToken,
  authClient,
  resetNotice,
  sendPasswordReset,
  signIn,
  signOut,
  storedSession,
} from '../src/account/auth';
import { TEXTS } from '../src/account/rules';
import { settings } from '../src/settings';
import type { BrivonShell } from '../src/shell/bridge';
import { startDevServer, type DevServer } from './support/devserver';
import { memoryStorage } from './support/storage';

let server: DevServer;
const routed: string[] = [];
// When set, the shell fails every request the way its HTTP facility does.
let shellFailure: string | null = null;

beforeAll(async () => {
  server = await startDevServer();
  settings.webOrigin = server.web;
  settings.authUrl = server.auth;
  const shell = {
    label: 'main',
    fetch: (input: RequestInfo | URL, init?: RequestInit) => {
      routed.push(new Request(input, init).url);
      if (shellFailure !== null) return Promise.reject(new TypeError(shellFailure));
      return fetch(input, init);
    },
  } as unknown as BrivonShell;
  vi.stubGlobal('window', { localStorage: memoryStorage(), brivonShell: shell });
});

afterAll(async () => {
  await signOut().catch(() => {});
  void authClient()?.auth.stopAutoRefresh();
  vi.unstubAllGlobals();
  await server?.stop();
});

describe('signing in', () => {
  it('refuses a wrong password with the mapped sentence, and a short one before any request', async () => {
    expect(await signIn('demo@brivon.test', 'wrong-password')).toEqual({ ok: false, error: TEXTS.noMatch });
    const before = routed.length;
    expect(await signIn('demo@brivon.test', '12345')).toEqual({ ok: false, error: TEXTS.shortPassword });
    expect(await signIn('demo@brivon', 'brivon-demo')).toEqual({ ok: false, error: TEXTS.badEmail });
    expect(routed.length).toBe(before);
  });

  it.each([TEXTS.addressRefused, TEXTS.unreachable])(
    "shows the shell's own sentence when a request gets no answer: %s",
    async (sentence) => {
      shellFailure = sentence;
      try {
        expect(await signIn('demo@brivon.test', 'brivon-demo')).toEqual({ ok: false, error: sentence });
      } finally {
        shellFailure = null;
      }
    },
  );

  it('refuses an unconfirmed account', async () => {
    expect(await signIn('unconfirmed@brivon.test', 'brivon-demo')).toEqual({ ok: false, error: TEXTS.notConfirmed });
  });

  it('answers a reset for an unknown address with the same notice as for a known one', async () => {
    const unknown = await sendPasswordReset('  Nobody@Brivon.test ');
    expect(unknown).toEqual({ ok: true, email: 'nobody@brivon.test' });
    expect(resetNotice('nobody@brivon.test')).toBe(
      'If an account exists for nobody@brivon.test, a reset link is on its way.',
    );
    expect(await sendPasswordReset('demo@brivon.test')).toEqual({ ok: true, email: 'demo@brivon.test' });
    const outbox = await server.call('GET', '/__test/outbox');
    const mail = outbox.json.data.at(-1);
    expect(mail.to).toBe('demo@brivon.test');
    expect(mail.redirectTo).toBe(`${server.web}/auth/callback?next=/auth/reset`);
  });

  it('signs in the demo account with a typed address, keeping the session in local storage', async () => {
    expect(await signIn('  DEMO@brivon.test ', 'brivon-demo')).toEqual({ ok: true, email: 'demo@brivon.test' });
    const session = await storedSession();
    expect(session?.user.email).toBe('demo@brivon.test');
    expect(window.localStorage.length).toBeGreaterThan(0);
    expect(routed.every((url) => url.startsWith(server.auth) || url.startsWith(server.web))).toBe(true);
  });
});

describe('the library', () => {
  it('reads the profile and leaves published artworks out', async () => {
    const token = await accessToken();
    expect((await fetchProfile(token)).displayName).toBe('Demo Artist');
    const artworks = await fetchLibrary(token);
    expect(artworks.map((artwork) => artwork.title).sort()).toEqual([
      'Morning Harbour',
      'Night Market',
      'Untitled Sketch',
    ]);
    expect(artworks.some((artwork) => artwork.published)).toBe(false);
  });

  it('creates, renames through a URL-encoded slug and trashes an artwork', async () => {
    const token = await accessToken();
    const made = await createArtwork(token, 'Dawn study');
    expect(made.title).toBe('Dawn study');
    expect((await fetchLibrary(token)).some((artwork) => artwork.id === made.id)).toBe(true);

    const renamed = await renameArtwork(token, 'night market', 'Night Market, reworked');
    expect(renamed.title).toBe('Night Market, reworked');
    const requests = await server.call('GET', '/__test/requests');
    expect(
      requests.json.data.some(
        (r: { method: string; path: string }) => r.method === 'PATCH' && r.path === '/api/artworks/night%20market',
      ),
    ).toBe(true);

    await trashArtwork(token, made.id);
    expect((await fetchLibrary(token)).some((artwork) => artwork.id === made.id)).toBe(false);
  });

  it("passes the web application's own refusal through", async () => {
    const token = await accessToken();
    await expect(renameArtwork(token, 'no-such-slug', 'X')).rejects.toThrow(/./);
    await expect(fetchLibrary('not-a-token')).rejects.toThrow('Sign in required.');
  });
});
