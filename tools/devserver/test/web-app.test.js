// The web application's JSON calls and pages.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { call, DEMO_ARTWORK, demoToken, deviceKeys, startTestServer } from './helpers.js';

let server;
let token;
before(async () => {
  server = await startTestServer();
  token = await demoToken(server);
});
after(() => server.close());

test('calls without a valid bearer token are refused in the failure envelope', async () => {
  const expired = await demoToken(server, 1);
  await sleep(1100);
  const forged = token.slice(0, -2) + (token.endsWith('AA') ? 'BB' : 'AA');
  const cases = [
    [undefined, 'Sign in required.'],
    ['not-a-token', 'Sign in required.'],
    [forged, 'Sign in required.'],
    [expired, 'Your session has expired. Sign in again.'],
  ];
  for (const [bearer, message] of cases) {
    const reply = await call(server, 'GET', '/api/library', { token: bearer });
    assert.equal(reply.status, 401);
    assert.deepEqual(reply.json, { error: { message } });
  }
});

test('library, create, rename by URL-encoded slug, trash', async () => {
  const library = await call(server, 'GET', '/api/library', { token });
  assert.equal(library.status, 200);
  const artworks = library.json.data.artworks;
  const harbour = artworks.find((a) => a.id === DEMO_ARTWORK);
  assert.deepEqual(Object.keys(harbour).slice(0, 7), ['id', 'slug', 'title', 'published', 'imagePath', 'createdAt', 'minutes']);
  assert.equal(harbour.segments[0].source, 'segment-5e0c1b2a-9d8f-4e7a-b6c5-d4e3f2a1b0c9.mp4');
  assert.ok(artworks.some((a) => a.published));

  const created = await call(server, 'POST', '/api/artworks', { token, body: { title: 'Blue Hour', minutes: 0, caption: '', tags: [] } });
  assert.equal(created.status, 201);
  assert.equal(created.json.data.slug, 'blue-hour');
  assert.match(created.json.data.id, /^[0-9a-f-]{36}$/);
  assert.equal((await call(server, 'POST', '/api/artworks', { token, body: { title: '  ' } })).json.error.message,
    'Give the artwork a title of at most 200 characters.');

  const renamed = await call(server, 'PATCH', `/api/artworks/${encodeURIComponent('night market')}`, { token, body: { title: 'Night Market II' } });
  assert.equal(renamed.json.data.title, 'Night Market II');
  assert.equal((await call(server, 'PATCH', '/api/artworks/no-such-slug', { token, body: { title: 'x' } })).status, 404);

  assert.equal((await call(server, 'POST', `/api/artworks/${created.json.data.id}/trash`, { token })).status, 200);
  const after = (await call(server, 'GET', '/api/library', { token })).json.data.artworks;
  assert.ok(!after.some((a) => a.id === created.json.data.id));
});

test('pictures are PNG images behind the token', async () => {
  const reply = await fetch(`${server.webOrigin}/api/stills/${DEMO_ARTWORK}?w=1200`, { headers: { authorization: `Bearer ${token}` } });
  assert.equal(reply.status, 200);
  assert.equal(reply.headers.get('content-type'), 'image/png');
  const png = Buffer.from(await reply.arrayBuffer());
  assert.equal(png.readUInt32BE(16), 1200);
  assert.equal(png.readUInt32BE(20), 900);
  assert.equal((await fetch(`${server.webOrigin}/api/stills/${DEMO_ARTWORK}?w=1200`)).status, 401);
});

test('device registration takes only P-256 keys and is idempotent per key', async () => {
  const { publicKeyText } = deviceKeys();
  const first = await call(server, 'POST', '/api/recorder/devices', { token, body: { publicKey: publicKeyText } });
  const again = await call(server, 'POST', '/api/recorder/devices', { token, body: { publicKey: publicKeyText } });
  assert.equal(first.json.data.id, again.json.data.id);
  const bad = await call(server, 'POST', '/api/recorder/devices', { token, body: { publicKey: 'AAAA' } });
  assert.deepEqual(bad.json, { error: { message: 'The device key must be a P-256 public key.' } });
});

test('slots: the first of an artwork has no previous hash; unknown artworks and devices are refused', async () => {
  const created = await call(server, 'POST', '/api/artworks', { token, body: { title: 'Slots' } });
  const device = await call(server, 'POST', '/api/recorder/devices', { token, body: { publicKey: deviceKeys().publicKeyText } });
  const slot = await call(server, 'POST', '/api/recorder/segments', { token, body: { artworkId: created.json.data.id, deviceId: device.json.data.id } });
  assert.deepEqual(Object.keys(slot.json.data), ['segmentId', 'nonce']);
  const noDevice = await call(server, 'POST', '/api/recorder/segments', { token, body: { artworkId: created.json.data.id, deviceId: 'x' } });
  assert.equal(noDevice.status, 403);
  const noArtwork = await call(server, 'POST', '/api/recorder/segments', { token, body: { artworkId: 'x', deviceId: device.json.data.id } });
  assert.deepEqual(noArtwork.json, { error: { message: 'That artwork was not found.' } });
  const closed = await call(server, 'POST', `/api/recorder/segments/${slot.json.data.segmentId}/close`, { token });
  assert.equal(closed.json.data.state, 'closed');
});

test('the pages the recorder opens', async () => {
  for (const [path, text] of [['/signup', 'Create your Brivon account'], ['/library', 'Morning Harbour'],
    [`/library/${DEMO_ARTWORK}`, 'segment-5e0c1b2a'], ['/auth/callback?next=/auth/reset', 'Choose a new password']]) {
    const page = await call(server, 'GET', path);
    assert.equal(page.status, 200, path);
    assert.match(page.headers.get('content-type'), /text\/html/);
    assert.ok(page.text.includes(text), path);
  }
  assert.equal((await call(server, 'GET', '/library/nope')).status, 404);
  const signup = await fetch(`${server.webOrigin}/signup`, { method: 'POST', body: new URLSearchParams({ email: 'New@Brivon.test', password: 'secret1' }) });
  assert.equal(signup.status, 201);
  assert.equal((await call(server, 'GET', '/api/nothing', { token })).json.error.message, 'Not found.');
});
