// Everything the two services know, in memory: accounts and sign-in
// sessions, artworks, registered devices and segment slots. A restart begins
// again from the seed.

import crypto from 'node:crypto';

export const DEMO_USER_ID = '6b0d1c52-3a8e-4f61-9d27-5c1e8a9b4f03';
export const DEMO_EMAIL = 'demo@brivon.test';
export const UNCONFIRMED_EMAIL = 'unconfirmed@brivon.test';

function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  return { salt, hash: crypto.scryptSync(password, salt, 32, { N: 1024 }) };
}

function passwordMatches(stored, password) {
  const hash = crypto.scryptSync(String(password), stored.salt, 32, { N: 1024 });
  return crypto.timingSafeEqual(hash, stored.hash);
}

export function slugFor(title, taken) {
  const base = title.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'artwork';
  let slug = base;
  for (let n = 2; taken.has(slug); n++) slug = `${base}-${n}`;
  return slug;
}

export class Store {
  constructor({ demoPassword }) {
    this.users = new Map();
    this.sessions = new Map();
    this.refreshTokens = new Map();
    this.recoveryTokens = new Map();
    this.artworks = new Map();
    this.devices = new Map();
    this.slots = new Map();
    this.outbox = [];
    this.seed(demoPassword);
  }

  seed(demoPassword) {
    const demo = this.addUser({ id: DEMO_USER_ID, email: DEMO_EMAIL, password: demoPassword, confirmed: true });
    demo.displayName = 'Demo Artist';
    demo.avatarUrl = '/avatars/demo.png';
    this.addUser({ id: 'a3f1e9d0-7c24-4b8e-8f13-2d6c9b0e5a71', email: UNCONFIRMED_EMAIL, password: demoPassword, confirmed: false });
    const seeded = [
      ['3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e', 'morning-harbour', 'Morning Harbour', false, true, '2025-03-02T09:15:00.000Z'],
      ['8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d', 'night market', 'Night Market', false, true, '2025-04-11T18:40:00.000Z'],
      ['c7e9f1a2-4b6d-4e8f-a0b2-3c4d5e6f7a8b', 'untitled-sketch', 'Untitled Sketch', false, false, '2025-05-20T14:05:00.000Z'],
      ['0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d', 'finished-piece', 'Finished Piece', true, true, '2025-01-08T11:30:00.000Z'],
    ];
    for (const [id, slug, title, published, hasPicture, createdAt] of seeded) {
      this.artworks.set(id, {
        id, slug, title, published, createdAt, ownerId: DEMO_USER_ID, trashed: false, minutes: 0, caption: '', tags: [],
        imagePath: hasPicture ? `/api/stills/${id}?w=600` : null,
        segments: [], lastManifestHash: null, process: null,
      });
    }
    this.artworks.get('3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e').segments.push(
      { source: 'segment-5e0c1b2a-9d8f-4e7a-b6c5-d4e3f2a1b0c9.mp4', recordedAt: '2025-03-02T09:20:00.000Z', seconds: 42 });
  }

  addUser({ id = crypto.randomUUID(), email, password, confirmed }) {
    const now = new Date().toISOString();
    const user = { id, email, password: hashPassword(password), confirmed, displayName: '', avatarUrl: '', createdAt: now };
    this.users.set(id, user);
    return user;
  }

  userByEmail(email) {
    for (const user of this.users.values()) if (user.email === email) return user;
    return null;
  }

  checkPassword(user, password) {
    return passwordMatches(user.password, password);
  }

  setPassword(user, password) {
    user.password = hashPassword(password);
  }

  // Sign-in sessions. A refresh token is used once; presenting it again
  // within the reuse interval answers the token it was rotated to, as the
  // hosted service does, so two refreshes racing each other both succeed.
  createSession(userId) {
    const session = { id: crypto.randomUUID(), userId, createdAt: Date.now(), revoked: false };
    this.sessions.set(session.id, session);
    return { session, refreshToken: this.newRefreshToken(session.id) };
  }

  newRefreshToken(sessionId) {
    const token = crypto.randomBytes(18).toString('base64url');
    this.refreshTokens.set(token, { sessionId, rotatedTo: null, rotatedAt: 0 });
    return token;
  }

  rotateRefreshToken(token, reuseIntervalMs = 10_000) {
    const entry = this.refreshTokens.get(token);
    if (!entry) return { error: 'refresh_token_not_found' };
    const session = this.sessions.get(entry.sessionId);
    if (!session || session.revoked) return { error: 'session_not_found' };
    if (entry.rotatedTo) {
      if (Date.now() - entry.rotatedAt > reuseIntervalMs) return { error: 'refresh_token_already_used' };
      return { session, refreshToken: entry.rotatedTo };
    }
    entry.rotatedTo = this.newRefreshToken(session.id);
    entry.rotatedAt = Date.now();
    return { session, refreshToken: entry.rotatedTo };
  }

  liveSession(sessionId) {
    const session = this.sessions.get(sessionId);
    return session && !session.revoked ? session : null;
  }

  artworksOf(userId) {
    return [...this.artworks.values()].filter((a) => a.ownerId === userId && !a.trashed);
  }

  ownedArtwork(userId, id) {
    const artwork = this.artworks.get(id);
    return artwork && artwork.ownerId === userId && !artwork.trashed ? artwork : null;
  }
}

export function publicArtwork(artwork) {
  return {
    id: artwork.id,
    slug: artwork.slug,
    title: artwork.title,
    published: artwork.published,
    imagePath: artwork.imagePath,
    createdAt: artwork.createdAt,
    minutes: artwork.minutes,
    segments: artwork.segments.map((s) => ({ ...s })),
  };
}
