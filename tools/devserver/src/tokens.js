// Access tokens: HS256 JSON Web Tokens as the hosted sign-in service issues
// them, signed with a secret made fresh at every start (never stored).

import crypto from 'node:crypto';

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');

export class TokenSigner {
  constructor() {
    this.secret = crypto.randomBytes(32);
  }

  sign(payload) {
    const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const body = b64url(JSON.stringify(payload));
    const mac = crypto.createHmac('sha256', this.secret).update(`${header}.${body}`).digest();
    return `${header}.${body}.${b64url(mac)}`;
  }

  // The payload of a token this signer made, or null. Expiry is the caller's
  // check, so that it can answer an expired token with its own message.
  verify(token) {
    if (typeof token !== 'string') return null;
    const parts = token.split('.');
    if (parts.length !== 3 || parts.some((p) => !/^[A-Za-z0-9_-]+$/.test(p))) return null;
    const expected = crypto.createHmac('sha256', this.secret).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], 'base64url');
    if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return null;
    try {
      const header = JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
      if (header.alg !== 'HS256') return null;
      return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
      return null;
    }
  }
}

// The token after "Bearer " in an Authorization header, or null.
export function bearerToken(headers) {
  const value = headers.authorization;
  if (typeof value !== 'string') return null;
  const match = /^Bearer ([^\s]+)$/.exec(value);
  return match ? match[1] : null;
}
