// Shared pieces for the stand-in server's tests: a server on free ports in
// test mode, JSON calls, device keys and MP4-looking files.

import crypto from 'node:crypto';
import { parseOptions } from '../src/options.js';
import { startDevServer } from '../src/server.js';
import { buildManifest } from '../src/manifest.js';
import { DEMO_EMAIL } from '../src/store.js';

export const DEMO_ARTWORK = '3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e';

export async function startTestServer(extraArgs = []) {
  return startDevServer(
    parseOptions(['--web-port', '0', '--auth-port', '0', '--tsa-port', '0', '--test-mode', ...extraArgs], {}),
  );
}

export async function call(server, method, path, { token, body, headers = {} } = {}) {
  const reply = await fetch(server.webOrigin + path, {
    method,
    headers: {
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...(body !== undefined ? { 'content-type': 'application/json' } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // Pages and pictures are not JSON.
  }
  return { status: reply.status, json, text, headers: reply.headers };
}

export async function demoToken(server, expiresInSeconds) {
  const { json } = await call(server, 'POST', '/__test/session', { body: { email: DEMO_EMAIL, expiresInSeconds } });
  return json.data.access_token;
}

export function deviceKeys() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  return { privateKey, publicKeyText: publicKey.export({ format: 'der', type: 'spki' }).toString('base64') };
}

export const sign = (privateKey, text) =>
  crypto.sign('sha256', Buffer.from(text, 'utf8'), { key: privateKey, dsaEncoding: 'ieee-p1363' }).toString('base64');

export function mp4Bytes(size, fill = 7) {
  const bytes = Buffer.alloc(size, fill);
  bytes.writeUInt32BE(Math.min(size, 32), 0);
  bytes.write('ftypisom', 4, 'latin1');
  return bytes;
}

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

export async function upload(server, path, token, file, fields, { type = 'video/mp4' } = {}) {
  const form = new FormData();
  form.append('file', new Blob([file], { type }), 'clip.mp4');
  for (const [name, value] of fields) form.append(name, value);
  const reply = await fetch(server.webOrigin + path, {
    method: 'POST',
    headers: token ? { authorization: `Bearer ${token}` } : {},
    body: form,
  });
  return { status: reply.status, json: await reply.json().catch(() => null) };
}

// A registered device, an open slot and a signed manifest for a file.
export async function preparedSegment(server, token, file, { artworkId = DEMO_ARTWORK, keys = deviceKeys(), seconds = 12.5 } = {}) {
  const device = await call(server, 'POST', '/api/recorder/devices', { token, body: { publicKey: keys.publicKeyText } });
  const slot = await call(server, 'POST', '/api/recorder/segments', { token, body: { artworkId, deviceId: device.json.data.id } });
  const manifest = buildManifest({
    artworkId,
    deviceId: device.json.data.id,
    prepared: { captureHash: sha256(Buffer.from('the recorded clip')), uploadHash: sha256(file), aiUse: 'app:codex' },
    slot: slot.json.data,
    seconds,
  });
  return { keys, deviceId: device.json.data.id, slot: slot.json.data, manifest, signature: sign(keys.privateKey, manifest) };
}
