import { describe, expect, it } from 'vitest';
import { tokenFrom, type Session } from './auth';
import {
  accountName,
  avatarAddress,
  initialOf,
  isEmail,
  normaliseEmail,
  pictureAddress,
  refusalText,
  TEXTS,
} from './rules';

describe('e-mail addresses', () => {
  it.each([
    ['  Demo@Brivon.TEST ', 'demo@brivon.test', true],
    ['name@host', 'name@host', false],
    ['name@host.', 'name@host.', false],
    ['name@a.b', 'name@a.b', true],
    ['@host.com', '@host.com', false],
    ['two words@host.com', 'two words@host.com', false],
    ['a@b@c.d', 'a@b@c.d', false],
  ])('%j is sent as %j (valid: %s)', (typed, sent, valid) => {
    expect(normaliseEmail(typed)).toBe(sent);
    expect(isEmail(normaliseEmail(typed))).toBe(valid);
  });
});

describe('refusals of the sign-in service', () => {
  it.each([
    [{ code: 'email_not_confirmed', message: 'Email not confirmed' }, TEXTS.notConfirmed],
    // The service's words alone decide nothing.
    [{ message: 'Email not confirmed' }, TEXTS.noMatch],
    [{ code: 'over_request_rate_limit', message: 'Request rate limit reached' }, TEXTS.tooMany],
    [{ code: 'over_email_send_rate_limit', status: 429 }, TEXTS.tooMany],
    [{ status: 429, message: 'Too many requests' }, TEXTS.tooMany],
    [{ code: 'weak_password', message: 'Password should be at least 6 characters.' }, TEXTS.shortPassword],
    [{ code: 'invalid_credentials', message: 'Invalid login credentials' }, TEXTS.noMatch],
    [{}, TEXTS.noMatch],
    [null, TEXTS.noMatch],
    // The shell refused the address or reached nothing: no answer, no status.
    [{ status: 0, message: 'Brivon may not connect to that address.' }, TEXTS.addressRefused],
    [{ status: 0, message: TEXTS.unreachable }, TEXTS.unreachable],
    // Only a request that got no answer speaks with the shell's words.
    [{ status: 400, message: 'Brivon may not connect to that address.' }, TEXTS.noMatch],
    [{ message: 'Brivon may not connect to that address.' }, TEXTS.noMatch],
    [{ status: 0, message: 'Failed to fetch' }, TEXTS.noMatch],
  ])('%j shows %j', (refusal, text) => {
    expect(refusalText(refusal)).toBe(text);
  });
});

describe('the access token', () => {
  const NOW = 1_800_000_000_000;
  const session = (secondsLeft: number, token = 'old') =>
    ({ access_token: token, expires_at: NOW / 1000 + secondsLeft }) as Session;
  const source = (stored: Session | null, refreshed: Session | null | Error) => {
    const calls = { refresh: 0 };
    return {
      calls,
      stored: async () => stored,
      refresh: async () => {
        calls.refresh++;
        if (refreshed instanceof Error) throw refreshed;
        return refreshed;
      },
      now: () => NOW,
    };
  };

  it('refreshes a session that expires within 30 seconds, and uses one with more as it is', async () => {
    const soon = source(session(29), session(3600, 'new'));
    expect(await tokenFrom(soon)).toBe('new');
    expect(soon.calls.refresh).toBe(1);
    const later = source(session(31), session(3600, 'new'));
    expect(await tokenFrom(later)).toBe('old');
    expect(later.calls.refresh).toBe(0);
  });

  it('prefers the session the caller hands in', async () => {
    expect(await tokenFrom(source(session(10), null), session(600, 'given'))).toBe('given');
  });

  it.each([
    ['no session', source(null, null)],
    ['a refused refresh', source(session(5), new Error('refresh_token_not_found'))],
    ['a refresh without a session', source(session(5), null)],
  ])('fails with "Sign in required." on %s', async (_case, from) => {
    await expect(tokenFrom(from)).rejects.toThrow(TEXTS.signInRequired);
  });

  it('fails with "Sign in is not configured." without a client', async () => {
    await expect(tokenFrom(null)).rejects.toThrow(TEXTS.notConfigured);
  });
});

describe('the account and its pictures', () => {
  it('names the person by display name, else e-mail', () => {
    expect(accountName({ displayName: 'Demo Artist', avatarUrl: '' }, 'demo@brivon.test')).toBe('Demo Artist');
    expect(accountName(null, 'demo@brivon.test')).toBe('demo@brivon.test');
    expect(initialOf({ displayName: '  demo Artist', avatarUrl: '' }, 'x@y.z')).toBe('D');
    expect(initialOf({ displayName: '   ', avatarUrl: '' }, 'zed@y.z')).toBe('Z');
  });

  it('puts the web origin before relative addresses', () => {
    const origin = 'https://brivon.art';
    expect(avatarAddress({ displayName: '', avatarUrl: '/a/me.png' }, origin)).toBe('https://brivon.art/a/me.png');
    expect(avatarAddress({ displayName: '', avatarUrl: 'https://cdn.test/me.png' }, origin)).toBe(
      'https://cdn.test/me.png',
    );
    expect(pictureAddress('/api/stills/abc?w=300', origin)).toBe('https://brivon.art/api/stills/abc?w=1200');
    expect(pictureAddress('/api/stills/abc', origin)).toBe('https://brivon.art/api/stills/abc?w=1200');
    expect(pictureAddress('https://cdn.test/p.jpg', origin)).toBe('https://cdn.test/p.jpg');
  });
});
