// The stand-in for the hosted sign-in service (Supabase Auth), under
// /auth/v1 on its own port: e-mail and password sign-in, refresh, the
// password-reset mail and its link, sign-out, and the current user. Refusals
// carry the service's error codes and messages.

import crypto from 'node:crypto';
import { HttpError, readJsonObject, sendJson, sendText } from './http-util.js';
import { bearerToken } from './tokens.js';

const API_VERSION = '2024-01-01';
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const FAILED_SIGN_INS_PER_MINUTE = 5;
const MAIL_INTERVAL_MS = 60_000;
const RECOVERY_TOKEN_TTL_MS = 3600_000;

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': 'authorization, apikey, content-type, x-client-info, x-supabase-api-version',
  'access-control-allow-methods': 'GET, POST, PUT, OPTIONS',
  'access-control-expose-headers': 'x-supabase-api-version',
};

export class AuthService {
  constructor({ store, signer, options, authUrl, webOrigin }) {
    this.store = store;
    this.signer = signer;
    this.options = options;
    this.authUrl = authUrl;
    this.webOrigin = webOrigin;
    this.failedSignIns = new Map();
    this.lastMail = new Map();
  }

  // Answers a refusal in the form the client asked for: clients that name
  // API version 2024-01-01 or later get {code, message}, older ones
  // {code: status, error_code, msg}.
  refuse(req, res, status, code, message) {
    const modern = (req.headers['x-supabase-api-version'] ?? '') >= API_VERSION;
    const body = modern ? { code, message } : { code: status, error_code: code, msg: message };
    sendJson(res, status, body, { ...CORS, 'x-supabase-api-version': API_VERSION });
  }

  ok(res, status, value) {
    if (value === undefined) {
      res.writeHead(status, { ...CORS, 'x-supabase-api-version': API_VERSION });
      return res.end();
    }
    sendJson(res, status, value, { ...CORS, 'x-supabase-api-version': API_VERSION });
  }

  userJson(user) {
    const confirmedAt = user.confirmed ? user.createdAt : null;
    return {
      id: user.id, aud: 'authenticated', role: 'authenticated', email: user.email,
      email_confirmed_at: confirmedAt, confirmed_at: confirmedAt, phone: '',
      last_sign_in_at: user.lastSignInAt ?? null,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: { display_name: user.displayName },
      identities: [], created_at: user.createdAt, updated_at: user.createdAt, is_anonymous: false,
    };
  }

  // A session reply: a fresh access token for the sign-in session.
  sessionJson(user, session, refreshToken, expiresInSeconds = this.options.tokenTtlSeconds) {
    const now = Math.floor(Date.now() / 1000);
    const expiresAt = now + expiresInSeconds;
    const accessToken = this.signer.sign({
      aud: 'authenticated', exp: expiresAt, iat: now, iss: this.authUrl, sub: user.id, email: user.email,
      phone: '', app_metadata: { provider: 'email', providers: ['email'] }, user_metadata: {},
      role: 'authenticated', aal: 'aal1', amr: [{ method: 'password', timestamp: now }],
      session_id: session.id, is_anonymous: false,
    });
    return {
      access_token: accessToken, token_type: 'bearer', expires_in: expiresInSeconds, expires_at: expiresAt,
      refresh_token: refreshToken, user: this.userJson(user),
    };
  }

  // A new session for an account, as sign-in gives it (tests use it too).
  signIn(user, expiresInSeconds) {
    const { session, refreshToken } = this.store.createSession(user.id);
    user.lastSignInAt = new Date().toISOString();
    return this.sessionJson(user, session, refreshToken, expiresInSeconds);
  }

  // The account and session behind an access token, or a reason.
  authenticate(token) {
    const claims = this.signer.verify(token);
    if (!claims) return { reason: 'bad_jwt' };
    if (typeof claims.exp !== 'number' || claims.exp <= Date.now() / 1000) return { reason: 'expired' };
    const session = this.store.liveSession(claims.session_id);
    if (!session) return { reason: 'session_not_found' };
    const user = this.store.users.get(claims.sub);
    if (!user) return { reason: 'user_not_found' };
    return { user, session, claims };
  }

  async handle(req, res, url) {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      return res.end();
    }
    // The mail's link is opened by a browser and so carries no key.
    const keyFree = req.method === 'GET' && url.pathname === '/auth/v1/verify';
    if (!keyFree && req.headers.apikey !== this.options.publishableKey) {
      return sendJson(res, 401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' }, CORS);
    }
    const route = `${req.method} ${url.pathname}`;
    try {
      switch (route) {
        case 'POST /auth/v1/token': return await this.token(req, res, url);
        case 'POST /auth/v1/recover': return await this.recover(req, res, url);
        case 'GET /auth/v1/verify': return this.verify(req, res, url);
        case 'POST /auth/v1/logout': return this.logout(req, res, url);
        case 'GET /auth/v1/user': return this.currentUser(req, res);
        case 'PUT /auth/v1/user': return await this.updateUser(req, res);
        case 'GET /auth/v1/settings': return this.ok(res, 200, { external: { email: true }, disable_signup: false, mailer_autoconfirm: false });
        default: return this.refuse(req, res, 404, 'not_found', 'Not found');
      }
    } catch (error) {
      if (error instanceof HttpError) return this.refuse(req, res, error.status, 'validation_failed', error.message);
      throw error;
    }
  }

  async token(req, res, url) {
    const grant = url.searchParams.get('grant_type');
    const body = await readJsonObject(req, 64 * 1024);
    if (grant === 'password') return this.passwordGrant(req, res, body);
    if (grant === 'refresh_token') return this.refreshGrant(req, res, body);
    return this.refuse(req, res, 400, 'validation_failed', 'Unsupported grant type');
  }

  passwordGrant(req, res, body) {
    const email = typeof body.email === 'string' ? body.email.trim().toLowerCase() : '';
    const password = typeof body.password === 'string' ? body.password : '';
    if (!email || !password) return this.refuse(req, res, 400, 'validation_failed', 'missing email or phone');
    const now = Date.now();
    const failures = (this.failedSignIns.get(email) ?? []).filter((t) => now - t < 60_000);
    if (failures.length >= FAILED_SIGN_INS_PER_MINUTE) {
      return this.refuse(req, res, 429, 'over_request_rate_limit', 'Request rate limit reached');
    }
    const user = this.store.userByEmail(email);
    if (!user || !this.store.checkPassword(user, password)) {
      failures.push(now);
      this.failedSignIns.set(email, failures);
      return this.refuse(req, res, 400, 'invalid_credentials', 'Invalid login credentials');
    }
    if (!user.confirmed) return this.refuse(req, res, 400, 'email_not_confirmed', 'Email not confirmed');
    this.failedSignIns.delete(email);
    return this.ok(res, 200, this.signIn(user));
  }

  refreshGrant(req, res, body) {
    const token = typeof body.refresh_token === 'string' ? body.refresh_token : '';
    if (!token) return this.refuse(req, res, 400, 'validation_failed', 'Refresh Token is required');
    const rotated = this.store.rotateRefreshToken(token);
    if (rotated.error === 'refresh_token_already_used') {
      return this.refuse(req, res, 400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
    }
    if (rotated.error) return this.refuse(req, res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
    const user = this.store.users.get(rotated.session.userId);
    return this.ok(res, 200, this.sessionJson(user, rotated.session, rotated.refreshToken));
  }

  // The reset mail goes to the outbox (readable by tests); its link returns
  // to redirect_to when that lies on the web application, else to its root.
  async recover(req, res, url) {
    const body = await readJsonObject(req, 64 * 1024);
    const email = typeof body.email === 'string' ? body.email.trim().toLowerCase() : '';
    if (!EMAIL.test(email)) return this.refuse(req, res, 400, 'validation_failed', 'Unable to validate email address: invalid format');
    const user = this.store.userByEmail(email);
    if (!user) return this.refuse(req, res, 404, 'user_not_found', 'User not found');
    const last = this.lastMail.get(email) ?? 0;
    if (Date.now() - last < MAIL_INTERVAL_MS) {
      return this.refuse(req, res, 429, 'over_email_send_rate_limit', 'For security purposes, you can only request this after 60 seconds.');
    }
    this.lastMail.set(email, Date.now());
    const asked = url.searchParams.get('redirect_to') ?? '';
    const redirectTo = asked.startsWith(`${this.webOrigin}/`) ? asked : `${this.webOrigin}/`;
    const token = crypto.randomBytes(24).toString('base64url');
    this.store.recoveryTokens.set(token, { userId: user.id, redirectTo, expires: Date.now() + RECOVERY_TOKEN_TTL_MS });
    const link = `${this.authUrl}/verify?token=${token}&type=recovery&redirect_to=${encodeURIComponent(redirectTo)}`;
    this.store.outbox.push({ to: email, subject: 'Reset your password', link, redirectTo, sentAt: new Date().toISOString() });
    return this.ok(res, 200, {});
  }

  // The mail's link: signs the person in and returns to the web application
  // with the session in the address fragment.
  verify(req, res, url) {
    const entry = this.store.recoveryTokens.get(url.searchParams.get('token') ?? '');
    if (!entry || entry.expires < Date.now() || url.searchParams.get('type') !== 'recovery') {
      return sendText(res, 303, '', 'text/plain', { location: `${this.webOrigin}/auth/callback#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired` });
    }
    this.store.recoveryTokens.delete(url.searchParams.get('token'));
    const user = this.store.users.get(entry.userId);
    const session = this.signIn(user);
    const fragment = new URLSearchParams({
      access_token: session.access_token, expires_at: String(session.expires_at), expires_in: String(session.expires_in),
      refresh_token: session.refresh_token, token_type: 'bearer', type: 'recovery',
    });
    return sendText(res, 303, '', 'text/plain', { location: `${entry.redirectTo}#${fragment}` });
  }

  logout(req, res, url) {
    const who = this.authenticate(bearerToken(req.headers));
    if (!who.user) {
      if (who.reason === 'session_not_found') return this.refuse(req, res, 404, 'session_not_found', 'Session from session_id claim in JWT does not exist');
      return this.refuse(req, res, 401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
    }
    const scope = url.searchParams.get('scope') ?? 'global';
    for (const session of this.store.sessions.values()) {
      if (session.userId !== who.user.id) continue;
      const isThis = session.id === who.session.id;
      if (scope === 'global' || (scope === 'local' && isThis) || (scope === 'others' && !isThis)) session.revoked = true;
    }
    return this.ok(res, 204);
  }

  currentUser(req, res) {
    const who = this.authenticate(bearerToken(req.headers));
    if (who.reason === 'session_not_found') return this.refuse(req, res, 403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    if (!who.user) return this.refuse(req, res, 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
    return this.ok(res, 200, this.userJson(who.user));
  }

  // Only the password can be changed here (the reset page uses it).
  async updateUser(req, res) {
    const who = this.authenticate(bearerToken(req.headers));
    if (!who.user) return this.refuse(req, res, 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
    const body = await readJsonObject(req, 64 * 1024);
    if (typeof body.password !== 'string' || body.password.length < 6) {
      return this.refuse(req, res, 422, 'weak_password', 'Password should be at least 6 characters.');
    }
    this.store.setPassword(who.user, body.password);
    return this.ok(res, 200, this.userJson(who.user));
  }
}
