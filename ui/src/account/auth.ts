// The session with the hosted sign-in service: signing in and out, the
// password-reset mail and the access token every web call carries.

import { createClient, type Session, type SupabaseClient } from '@supabase/supabase-js';
import { settings } from '../settings';
import { outsideFetch, withTimeout } from '../shell/http';
import { isEmail, MIN_PASSWORD, needsRefresh, normaliseEmail, refusalText, TEXTS } from './rules';

export type { Session };

let client: SupabaseClient | null | undefined;

// The one client of this page, or null when the build names no service.
export function authClient(): SupabaseClient | null {
  if (client !== undefined) return client;
  if (!settings.authUrl || !settings.authKey) {
    client = null;
    return client;
  }
  client = createClient(settings.authUrl, settings.authKey, {
    auth: {
      storage: window.localStorage,
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    },
    global: { fetch: (input, init) => outsideFetch(input, init) },
  });
  return client;
}

export type Outcome = { ok: true; email: string } | { ok: false; error: string };

export async function signIn(typedEmail: string, password: string): Promise<Outcome> {
  const email = normaliseEmail(typedEmail);
  if (!isEmail(email)) return { ok: false, error: TEXTS.badEmail };
  if (password.length < MIN_PASSWORD) return { ok: false, error: TEXTS.shortPassword };
  const auth = authClient();
  if (!auth) return { ok: false, error: TEXTS.notConfigured };
  try {
    const { error } = await auth.auth.signInWithPassword({ email, password });
    if (error) return { ok: false, error: refusalText(error) };
  } catch (error) {
    return { ok: false, error: refusalText(error as { message?: string }) };
  }
  return { ok: true, email };
}

export const RESET_RETURN_PATH = '/auth/callback?next=/auth/reset';

export async function sendPasswordReset(typedEmail: string): Promise<Outcome> {
  const email = normaliseEmail(typedEmail);
  if (!isEmail(email)) return { ok: false, error: TEXTS.resetNeedsEmail };
  const auth = authClient();
  if (!auth) return { ok: false, error: TEXTS.notConfigured };
  try {
    const { error } = await auth.auth.resetPasswordForEmail(email, {
      redirectTo: settings.webOrigin + RESET_RETURN_PATH,
    });
    // An address without an account is told the same as one with it.
    if (error && error.code !== 'user_not_found') return { ok: false, error: refusalText(error) };
  } catch (error) {
    return { ok: false, error: refusalText(error as { message?: string }) };
  }
  return { ok: true, email };
}

export const resetNotice = (email: string) => `If an account exists for ${email}, a reset link is on its way.`;

export async function signOut(): Promise<void> {
  await authClient()?.auth.signOut();
}

export interface TokenSource {
  stored(): Promise<Session | null>;
  refresh(): Promise<Session | null>;
  now(): number;
}

// A current access token: the session's own while it has more than 30
// seconds left, else a refreshed one.
export async function tokenFrom(source: TokenSource | null, given?: Session | null): Promise<string> {
  if (!source) throw new Error(TEXTS.notConfigured);
  const session = given ?? (await source.stored());
  if (!session) throw new Error(TEXTS.signInRequired);
  if (!needsRefresh(session, source.now())) return session.access_token;
  let fresh: Session | null;
  try {
    fresh = await source.refresh();
  } catch {
    fresh = null;
  }
  if (!fresh) throw new Error(TEXTS.signInRequired);
  return fresh.access_token;
}

function clientSource(): TokenSource | null {
  const auth = authClient();
  if (!auth) return null;
  return {
    stored: async () => (await auth.auth.getSession()).data.session,
    refresh: async () => {
      const { data, error } = await auth.auth.refreshSession();
      return error ? null : data.session;
    },
    now: () => Date.now(),
  };
}

export function accessToken(given?: Session | null): Promise<string> {
  return withTimeout(() => tokenFrom(clientSource(), given));
}

export async function storedSession(): Promise<Session | null> {
  const auth = authClient();
  if (!auth) return null;
  try {
    return (await auth.auth.getSession()).data.session;
  } catch {
    return null;
  }
}

// Calls back with every change of the session. The callback runs after the
// service's own handler returns, so it may call the client again.
export function onSessionChange(callback: (session: Session | null) => void): () => void {
  const auth = authClient();
  if (!auth) return () => {};
  const { data } = auth.auth.onAuthStateChange((_event, session) => {
    setTimeout(() => callback(session), 0);
  });
  return () => data.subscription.unsubscribe();
}
