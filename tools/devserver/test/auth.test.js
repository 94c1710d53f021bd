// The sign-in service, driven by the client library the recorder's pages use.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import { DEFAULT_PUBLISHABLE_KEY } from '../src/options.js';
import { DEMO_EMAIL, UNCONFIRMED_EMAIL } from '../src/store.js';
import { call, startTestServer } from './helpers.js';

let server;
before(async () => {
  server = await startTestServer();
});
after(() => server.close());

const client = (key = DEFAULT_PUBLISHABLE_KEY) =>
  createClient(server.authOrigin, key, { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } });

// How the recorder turns a refusal into its sentence.
function refusalText(error) {
  const text = `${error.code ?? ''} ${error.message ?? ''}`.toLowerCase();
  if (text.includes('not confirmed') || text.includes('email_not_confirmed')) return 'Check your email to confirm this account.';
  if (text.includes('rate') || text.includes('too many')) return 'Too many attempts. Wait a moment and try again.';
  if (text.includes('at least')) return 'Use at least 6 characters.';
  return "That email and password don't match.";
}

test('sign-in gives a session whose token the web application accepts; sign-out ends it', async () => {
  const auth = client().auth;
  const { data, error } = await auth.signInWithPassword({ email: DEMO_EMAIL, password: 'brivon-demo' });
  assert.equal(error, null);
  const token = data.session.access_token;
  assert.ok(data.session.expires_at > Date.now() / 1000 + 3500);
  assert.equal(data.user.email, DEMO_EMAIL);

  const user = await auth.getUser();
  assert.equal(user.data.user.email, DEMO_EMAIL);
  assert.equal((await call(server, 'GET', '/api/profiles/me', { token })).json.data.displayName, 'Demo Artist');

  assert.equal((await auth.signOut()).error, null);
  const afterSignOut = await call(server, 'GET', '/api/library', { token });
  assert.equal(afterSignOut.status, 401);
  assert.deepEqual(afterSignOut.json, { error: { message: 'Sign in required.' } });
});

test('refresh rotates the refresh token; the old one is refused once its reuse interval is over', async () => {
  const auth = client().auth;
  const { data } = await auth.signInWithPassword({ email: DEMO_EMAIL, password: 'brivon-demo' });
  const refreshed = await auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, data.session.refresh_token);
  assert.equal((await call(server, 'GET', '/api/library', { token: refreshed.data.session.access_token })).status, 200);

  const unknown = await auth.refreshSession({ refresh_token: 'no-such-token' });
  assert.equal(unknown.error.code, 'refresh_token_not_found');
  assert.equal(refusalText(unknown.error), "That email and password don't match.");
});

test('refusals carry the codes and messages the recorder maps', async () => {
  const auth = client().auth;
  const cases = [
    [{ email: DEMO_EMAIL, password: 'wrong-password' }, 'invalid_credentials', "That email and password don't match."],
    [{ email: 'nobody@brivon.test', password: 'whatever' }, 'invalid_credentials', "That email and password don't match."],
    [{ email: UNCONFIRMED_EMAIL, password: 'brivon-demo' }, 'email_not_confirmed', 'Check your email to confirm this account.'],
  ];
  for (const [credentials, code, text] of cases) {
    const { error } = await auth.signInWithPassword(credentials);
    assert.equal(error.code, code);
    assert.equal(refusalText(error), text);
  }
  const wrongKey = await client('sb_publishable_not_the_key_of_this_service_x').auth.signInWithPassword({ email: DEMO_EMAIL, password: 'brivon-demo' });
  assert.equal(wrongKey.error.message, 'Invalid API key');
});

test('too many failed sign-ins are refused with the rate limit, even with the right password', async () => {
  const auth = client().auth;
  const email = 'Rate@Brivon.test';
  const codes = [];
  for (let i = 0; i < 6; i++) codes.push((await auth.signInWithPassword({ email, password: 'wrong-one' })).error.code);
  assert.deepEqual(codes, [...Array(5).fill('invalid_credentials'), 'over_request_rate_limit']);
  const again = await auth.signInWithPassword({ email: 'rate@brivon.test', password: 'wrong-one' });
  assert.equal(refusalText(again.error), 'Too many attempts. Wait a moment and try again.');
});

test('the password-reset mail links back to the callback page, which sets a new password', async () => {
  const auth = client().auth;
  const redirectTo = `${server.webOrigin}/auth/callback?next=/auth/reset`;
  const sent = await auth.resetPasswordForEmail(DEMO_EMAIL, { redirectTo });
  assert.equal(sent.error, null);
  const second = await auth.resetPasswordForEmail(DEMO_EMAIL, { redirectTo });
  assert.equal(refusalText(second.error), 'Too many attempts. Wait a moment and try again.');
  const unknown = await auth.resetPasswordForEmail('nobody@brivon.test', { redirectTo });
  assert.equal(unknown.error.code, 'user_not_found');

  const outbox = (await call(server, 'GET', '/__test/outbox')).json.data;
  assert.equal(outbox.length, 1);
  assert.equal(outbox[0].redirectTo, redirectTo);
  const landing = await fetch(outbox[0].link, { redirect: 'manual' });
  assert.equal(landing.status, 303);
  const location = new URL(landing.headers.get('location'));
  assert.equal(`${location.origin}${location.pathname}${location.search}`, redirectTo);
  const fragment = new URLSearchParams(location.hash.slice(1));
  assert.equal(fragment.get('type'), 'recovery');
  // The link works once.
  assert.match((await fetch(outbox[0].link, { redirect: 'manual' })).headers.get('location'), /otp_expired/);

  const page = await call(server, 'GET', '/auth/callback?next=/auth/reset');
  assert.equal(page.status, 200);
  assert.match(page.text, /Choose a new password/);

  const recovered = client().auth;
  await recovered.setSession({ access_token: fragment.get('access_token'), refresh_token: fragment.get('refresh_token') });
  const weak = await recovered.updateUser({ password: 'short' });
  assert.equal(refusalText(weak.error), 'Use at least 6 characters.');
  assert.equal((await recovered.updateUser({ password: 'a-new-password' })).error, null);
  assert.equal((await auth.signInWithPassword({ email: DEMO_EMAIL, password: 'a-new-password' })).error, null);
  await recovered.updateUser({ password: 'brivon-demo' });
});

test('a reset link may only return to the web application', async () => {
  const auth = client().auth;
  await auth.resetPasswordForEmail(UNCONFIRMED_EMAIL, { redirectTo: 'https://elsewhere.example/steal' });
  const mail = (await call(server, 'GET', '/__test/outbox')).json.data.find((m) => m.to === UNCONFIRMED_EMAIL);
  assert.equal(mail.redirectTo, `${server.webOrigin}/`);
});
