// The stand-in for the web application: its JSON API (every reply in the
// envelope {"data": ...} or {"error": {"message": ...}}), the two multipart
// upload endpoints, and the pages the recorder opens.

import crypto from 'node:crypto';
import { parseDevicePublicKey, verifyManifestSignature, MAX_SIGNATURE_TEXT } from './device-key.js';
import { drain, HttpError, readBody, readJsonObject, sendData, sendFailure, sendText } from './http-util.js';
import { ManifestError, MAX_MANIFEST_BYTES, NO_SEAL, parseReceivedManifest } from './manifest.js';
import { receiveMultipart, theField, theVideoFile } from './multipart.js';
import { artworkPage, authCallbackPage, libraryPage, notFoundPage, signupPage } from './pages.js';
import { gradientPng } from './png.js';
import { DEMO_USER_ID, publicArtwork, slugFor } from './store.js';
import { bearerToken } from './tokens.js';

const TAKE_NAME = /^\d{1,16}\.mp4$/;
const MAX_MINUTES = 100_000;
const MAX_TAKES = 500;

export const SIGN_IN_REQUIRED = 'Sign in required.';
export const SESSION_EXPIRED = 'Your session has expired. Sign in again.';
const ARTWORK_NOT_FOUND = 'That artwork was not found.';

export class WebApp {
  constructor({ store, auth, options, testMode }) {
    this.store = store;
    this.auth = auth;
    this.options = options;
    this.testMode = testMode;
  }

  async handle(req, res, url) {
    const parts = url.pathname.split('/').slice(1);
    try {
      if (parts[0] === 'api') return await this.api(req, res, url, parts.slice(1));
      return await this.pages(req, res, url, parts);
    } catch (error) {
      if (error instanceof HttpError || error instanceof ManifestError) {
        // The client hears the refusal only once it has sent its body.
        await drain(req);
        return sendFailure(res, error.status ?? 400, error.message);
      }
      throw error;
    }
  }

  // The signed-in account behind the request's bearer token.
  account(req) {
    const token = bearerToken(req.headers);
    if (!token) throw new HttpError(401, SIGN_IN_REQUIRED);
    const who = this.auth.authenticate(token);
    if (who.reason === 'expired') throw new HttpError(401, SESSION_EXPIRED);
    if (!who.user) throw new HttpError(401, SIGN_IN_REQUIRED);
    return who.user;
  }

  artwork(user, id) {
    const artwork = this.store.ownedArtwork(user.id, id);
    if (!artwork) throw new HttpError(404, ARTWORK_NOT_FOUND);
    return artwork;
  }

  async api(req, res, url, parts) {
    const route = `${req.method} /${parts.map((p, i) => (i > 0 && ['artworks', 'stills', 'segments'].includes(parts[i - 1]) ? ':id' : p)).join('/')}`;
    switch (route) {
      case 'GET /profiles/me': {
        const user = this.account(req);
        return sendData(res, { displayName: user.displayName, avatarUrl: user.avatarUrl });
      }
      case 'GET /library': {
        const user = this.account(req);
        return sendData(res, { artworks: this.store.artworksOf(user.id).map(publicArtwork) });
      }
      case 'POST /artworks': return this.createArtwork(req, res);
      case 'PATCH /artworks/:id': return this.renameArtwork(req, res, parts[1]);
      case 'POST /artworks/:id/trash': {
        const user = this.account(req);
        const artwork = this.artwork(user, parts[1]);
        artwork.trashed = true;
        return sendData(res, { id: artwork.id, trashed: true });
      }
      case 'GET /stills/:id': return this.picture(req, res, url, parts[1]);
      case 'POST /recorder/devices': return this.registerDevice(req, res);
      case 'POST /recorder/segments': return this.openSlot(req, res);
      case 'POST /recorder/segments/:id/close': return this.closeSlot(req, res, parts[2]);
      case 'POST /artworks/:id/segment': return this.segmentUpload(req, res, parts[1]);
      case 'POST /artworks/:id/process': return this.processUpload(req, res, parts[1]);
      default: throw new HttpError(404, 'Not found.');
    }
  }

  async createArtwork(req, res) {
    const user = this.account(req);
    const body = await readJsonObject(req, 64 * 1024);
    const title = typeof body.title === 'string' ? body.title.trim() : '';
    if (!title || title.length > 200) throw new HttpError(400, 'Give the artwork a title of at most 200 characters.');
    const minutes = body.minutes ?? 0;
    if (!Number.isSafeInteger(minutes) || minutes < 0) throw new HttpError(400, 'Minutes must be a whole number.');
    const taken = new Set([...this.store.artworks.values()].map((a) => a.slug));
    const artwork = {
      id: crypto.randomUUID(), slug: slugFor(title, taken), title, published: false, imagePath: null,
      createdAt: new Date().toISOString(), ownerId: user.id, trashed: false, minutes,
      caption: typeof body.caption === 'string' ? body.caption : '', tags: Array.isArray(body.tags) ? body.tags : [],
      segments: [], lastManifestHash: null, process: null,
    };
    this.store.artworks.set(artwork.id, artwork);
    return sendData(res, publicArtwork(artwork), 201);
  }

  async renameArtwork(req, res, encodedSlug) {
    const user = this.account(req);
    let slug;
    try {
      slug = decodeURIComponent(encodedSlug);
    } catch {
      throw new HttpError(404, ARTWORK_NOT_FOUND);
    }
    const artwork = this.store.artworksOf(user.id).find((a) => a.slug === slug);
    if (!artwork) throw new HttpError(404, ARTWORK_NOT_FOUND);
    const body = await readJsonObject(req, 64 * 1024);
    const title = typeof body.title === 'string' ? body.title.trim() : '';
    if (!title || title.length > 200) throw new HttpError(400, 'Give the artwork a title of at most 200 characters.');
    artwork.title = title;
    return sendData(res, publicArtwork(artwork));
  }

  picture(req, res, url, id) {
    const user = this.account(req);
    const artwork = this.artwork(user, id);
    if (!artwork.imagePath) throw new HttpError(404, 'That artwork has no picture.');
    const width = Math.min(2000, Math.max(16, Number.parseInt(url.searchParams.get('w') ?? '600', 10) || 600));
    const png = gradientPng(artwork.id, width, Math.round((width * 3) / 4));
    return sendText(res, 200, png, 'image/png', { 'cache-control': 'private, max-age=60' });
  }

  async registerDevice(req, res) {
    const user = this.account(req);
    const body = await readJsonObject(req, 16 * 1024);
    const key = typeof body.publicKey === 'string' ? parseDevicePublicKey(body.publicKey) : null;
    if (!key) throw new HttpError(400, 'The device key must be a P-256 public key.');
    for (const device of this.store.devices.values()) {
      if (device.userId === user.id && device.publicKey === body.publicKey) return sendData(res, { id: device.id });
    }
    const device = { id: crypto.randomUUID(), userId: user.id, publicKey: body.publicKey, key, registeredAt: new Date().toISOString() };
    this.store.devices.set(device.id, device);
    return sendData(res, { id: device.id }, 201);
  }

  ownedDevice(user, id) {
    const device = typeof id === 'string' ? this.store.devices.get(id) : null;
    if (!device || device.userId !== user.id) throw new HttpError(403, 'This device is not registered to your account.');
    return device;
  }

  // A slot names the segment about to be sent. Its nonce makes every
  // manifest unique; its previous hash chains the artwork's segments (the
  // SHA-256 of the last accepted manifest), and is absent for the first.
  async openSlot(req, res) {
    const user = this.account(req);
    const body = await readJsonObject(req, 16 * 1024);
    const artwork = this.artwork(user, typeof body.artworkId === 'string' ? body.artworkId : '');
    const device = this.ownedDevice(user, body.deviceId);
    const slot = {
      segmentId: crypto.randomUUID(), artworkId: artwork.id, deviceId: device.id, userId: user.id,
      nonce: crypto.randomBytes(16).toString('hex'), previousHash: artwork.lastManifestHash,
      state: 'open', acceptedManifest: null, acceptedSignature: null,
    };
    this.store.slots.set(slot.segmentId, slot);
    const data = { segmentId: slot.segmentId, nonce: slot.nonce };
    if (slot.previousHash) data.previousHash = slot.previousHash;
    return sendData(res, data, 201);
  }

  // Closing a slot after a failed upload keeps it usable for the retry that
  // sends the same signed manifest again.
  async closeSlot(req, res, segmentId) {
    const user = this.account(req);
    await readBody(req, 16 * 1024);
    const slot = this.store.slots.get(segmentId);
    if (!slot || slot.userId !== user.id) throw new HttpError(404, 'That segment slot was not found.');
    if (slot.state === 'open') slot.state = 'closed';
    return sendData(res, { segmentId, state: slot.state });
  }

  async receiveForm(req, path) {
    const form = await receiveMultipart(req, { keepDir: this.options.uploadsDir });
    this.testMode?.noteUpload({
      path,
      authorization: req.headers.authorization ? req.headers.authorization.split(' ')[0] : null,
      parts: form.parts,
      file: form.files[0] ? { name: form.files[0].name, type: form.files[0].mimeType, filename: form.files[0].filename, size: form.files[0].size, sha256: form.files[0].sha256 } : null,
      fields: Object.fromEntries(form.fields),
    });
    return form;
  }

  async segmentUpload(req, res, artworkId) {
    const user = this.account(req);
    const artwork = this.artwork(user, artworkId);
    const form = await this.receiveForm(req, `/api/artworks/${artworkId}/segment`);
    const file = theVideoFile(form);
    const manifestText = theField(form, 'manifest');
    const signature = theField(form, 'signature');
    if (Buffer.byteLength(manifestText) > MAX_MANIFEST_BYTES) throw new HttpError(400, 'The manifest is too large.');
    if (signature.length > MAX_SIGNATURE_TEXT) throw new HttpError(400, 'The segment signature does not match this device\'s key.');
    const manifest = parseReceivedManifest(manifestText);
    if (manifest.artworkId !== artwork.id) throw new HttpError(400, 'The manifest names another artwork.');
    const device = this.ownedDevice(user, manifest.deviceId);
    if (!verifyManifestSignature(device.key, manifestText, signature)) {
      throw new HttpError(400, 'The segment signature does not match this device\'s key.');
    }
    const slot = this.store.slots.get(manifest.segmentId);
    if (!slot || slot.userId !== user.id || slot.artworkId !== artwork.id || slot.deviceId !== device.id) {
      throw new HttpError(400, 'This segment slot does not belong to this artwork and device.');
    }
    if (manifest.nonce !== slot.nonce) throw new HttpError(400, 'The manifest\'s nonce does not match its segment slot.');
    if ((manifest.previousHash ?? null) !== slot.previousHash) {
      throw new HttpError(400, 'The manifest\'s previous hash does not match its segment slot.');
    }
    if (file.sha256 !== manifest.uploadHash) throw new HttpError(400, 'The uploaded file does not match its signed upload hash.');
    const source = `segment-${slot.segmentId}.mp4`;
    if (slot.state === 'accepted') {
      // The same signed segment sent again (its reply was lost) is accepted
      // again; anything else under an accepted slot is refused.
      if (slot.acceptedManifest === manifestText) return sendData(res, { segmentId: slot.segmentId, source });
      throw new HttpError(409, 'This segment was already uploaded.');
    }
    slot.state = 'accepted';
    slot.acceptedManifest = manifestText;
    artwork.lastManifestHash = crypto.createHash('sha256').update(manifestText).digest('hex');
    artwork.segments.push({
      source,
      recordedAt: new Date().toISOString(),
      seconds: manifest.recordedDuration,
      // A clip without a seal says so, and the library keeps it apart.
      sealed: manifest.seal !== NO_SEAL,
    });
    return sendData(res, { segmentId: slot.segmentId, source }, 201);
  }

  async processUpload(req, res, artworkId) {
    const user = this.account(req);
    const artwork = this.artwork(user, artworkId);
    const form = await this.receiveForm(req, `/api/artworks/${artworkId}/process`);
    const file = theVideoFile(form);
    const minutesText = theField(form, 'minutes');
    if (!/^\d{1,6}$/.test(minutesText) || Number(minutesText) > MAX_MINUTES) throw new HttpError(400, 'Minutes must be a whole number from 0 to 100000.');
    let takes;
    try {
      takes = JSON.parse(theField(form, 'takes'));
    } catch (error) {
      if (error instanceof HttpError) throw error;
      throw new HttpError(400, 'The takes must be a JSON list.');
    }
    const valid = Array.isArray(takes) && takes.length >= 1 && takes.length <= MAX_TAKES && takes.every((t) =>
      t && typeof t === 'object' && typeof t.name === 'string' && TAKE_NAME.test(t.name) &&
      Number.isSafeInteger(t.recordedAt) && t.recordedAt >= 0 && Number.isSafeInteger(t.seconds) && t.seconds >= 0);
    if (!valid) throw new HttpError(400, 'The takes must list 1 to 500 clips with name, recordedAt and seconds.');
    artwork.process = { minutes: Number(minutesText), takes, bytes: file.size, sha256: file.sha256, uploadedAt: new Date().toISOString() };
    artwork.minutes = Number(minutesText);
    return sendData(res, { bytes: file.size }, 201);
  }

  async pages(req, res, url, parts) {
    const demoArtworks = () => this.store.artworksOf(DEMO_USER_ID);
    if (req.method === 'GET' && url.pathname === '/signup') return sendText(res, 200, signupPage());
    if (req.method === 'POST' && url.pathname === '/signup') return this.signup(req, res);
    if (req.method === 'GET' && url.pathname === '/library') return sendText(res, 200, libraryPage(demoArtworks()));
    if (req.method === 'GET' && parts[0] === 'library' && parts.length === 2) {
      const artwork = demoArtworks().find((a) => a.id === parts[1]);
      return artwork ? sendText(res, 200, artworkPage(artwork)) : sendText(res, 404, notFoundPage());
    }
    if (req.method === 'GET' && url.pathname === '/auth/callback') {
      return sendText(res, 200, authCallbackPage(this.auth.authUrl, this.options.publishableKey));
    }
    if (req.method === 'GET' && url.pathname === '/avatars/demo.png') {
      return sendText(res, 200, gradientPng('avatar:demo', 128, 128), 'image/png');
    }
    if (req.method === 'GET' && url.pathname === '/') return sendText(res, 303, '', 'text/plain', { location: '/library' });
    return sendText(res, 404, notFoundPage());
  }

  // Accounts made here are confirmed at once: there is no mail to click.
  async signup(req, res) {
    const form = new URLSearchParams((await readBody(req, 16 * 1024)).toString('utf8'));
    const email = (form.get('email') ?? '').trim().toLowerCase();
    const password = form.get('password') ?? '';
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return sendText(res, 400, signupPage('Enter a valid email address.'));
    if (password.length < 6) return sendText(res, 400, signupPage('Use at least 6 characters.'));
    if (this.store.userByEmail(email)) return sendText(res, 409, signupPage('An account with this email already exists.'));
    this.store.addUser({ email, password, confirmed: true });
    return sendText(res, 201, signupPage('Your account is ready. Sign in from Brivon.'));
  }
}
