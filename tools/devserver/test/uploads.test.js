// Segment and process uploads: what the web application checks before it
// accepts a file.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { canonicalManifestText } from '../src/manifest.js';
import { call, DEMO_ARTWORK, demoToken, deviceKeys, mp4Bytes, preparedSegment, sha256, sign, startTestServer, upload } from './helpers.js';

let server;
let token;
before(async () => {
  server = await startTestServer();
  token = await demoToken(server);
});
after(() => server.close());

const segmentPath = (id = DEMO_ARTWORK) => `/api/artworks/${id}/segment`;

test('a signed segment is accepted and listed; the next slot chains to it', async () => {
  const created = (await call(server, 'POST', '/api/artworks', { token, body: { title: 'Chain' } })).json.data;
  const file = mp4Bytes(300_000);
  const keys = deviceKeys();
  const first = await preparedSegment(server, token, file, { artworkId: created.id, keys });
  const accepted = await upload(server, segmentPath(created.id), token, file, [['manifest', first.manifest], ['signature', first.signature]]);
  assert.equal(accepted.status, 201, JSON.stringify(accepted.json));
  assert.equal(accepted.json.data.source, `segment-${first.slot.segmentId}.mp4`);

  const library = (await call(server, 'GET', '/api/library', { token })).json.data.artworks;
  assert.deepEqual(library.find((a) => a.id === created.id).segments.map((s) => [s.source, s.seconds]),
    [[`segment-${first.slot.segmentId}.mp4`, 13]]);

  // Sent again (a lost reply): accepted again, listed once.
  const again = await upload(server, segmentPath(created.id), token, file, [['manifest', first.manifest], ['signature', first.signature]]);
  assert.equal(again.status, 200);

  const second = await preparedSegment(server, token, file, { artworkId: created.id, keys });
  assert.equal(second.slot.previousHash, sha256(Buffer.from(first.manifest)));
  assert.ok(second.manifest.includes(`"previousHash":"${second.slot.previousHash}"`));
  assert.equal((await upload(server, segmentPath(created.id), token, file, [['manifest', second.manifest], ['signature', second.signature]])).status, 201);

  const log = (await call(server, 'GET', '/__test/uploads')).json.data.at(-1);
  assert.deepEqual(log.parts.map((p) => p.name), ['file', 'manifest', 'signature']);
  assert.equal(log.file.type, 'video/mp4');
  assert.equal(log.authorization, 'Bearer');
});

test('a closed slot still takes the retry of its signed manifest', async () => {
  const file = mp4Bytes(4096);
  const segment = await preparedSegment(server, token, file);
  await call(server, 'POST', `/api/recorder/segments/${segment.slot.segmentId}/close`, { token });
  assert.equal((await upload(server, segmentPath(), token, file, [['manifest', segment.manifest], ['signature', segment.signature]])).status, 201);
});

test('tampered or mismatched segments are refused with their message', async () => {
  const file = mp4Bytes(50_000);
  const segment = await preparedSegment(server, token, file);
  const members = JSON.parse(segment.manifest);
  const resigned = (changes) => {
    const manifest = canonicalManifestText({ ...members, ...changes });
    return [['manifest', manifest], ['signature', sign(segment.keys.privateKey, manifest)]];
  };
  const tamperedFile = Buffer.from(file);
  tamperedFile[40000] ^= 1;
  const other = deviceKeys();
  const cases = [
    ['tampered file', tamperedFile, [['manifest', segment.manifest], ['signature', segment.signature]], 400, 'The uploaded file does not match its signed upload hash.'],
    ['tampered manifest', file, [['manifest', segment.manifest.replace('"recordedDuration":13', '"recordedDuration":14')], ['signature', segment.signature]], 400, "The segment signature does not match this device's key."],
    ['signed by another key', file, [['manifest', segment.manifest], ['signature', sign(other.privateKey, segment.manifest)]], 400, "The segment signature does not match this device's key."],
    ['not canonical', file, [['manifest', segment.manifest.replace('{', '{ ')], ['signature', sign(segment.keys.privateKey, segment.manifest.replace('{', '{ '))]], 400, 'The manifest is not in canonical form.'],
    ['wrong nonce', file, resigned({ nonce: 'ab'.repeat(16) }), 400, "The manifest's nonce does not match its segment slot."],
    ['invented previous hash', file, resigned({ previousHash: 'cd'.repeat(32) }), 400, "The manifest's previous hash does not match its segment slot."],
    ['unknown slot', file, resigned({ segmentId: 'no-such-slot' }), 400, 'This segment slot does not belong to this artwork and device.'],
    ['another artwork', file, resigned({ artworkId: '8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d' }), 400, 'The manifest names another artwork.'],
    ['not an MP4', Buffer.alloc(5000, 1), resigned({ uploadHash: sha256(Buffer.alloc(5000, 1)) }), 400, 'The uploaded file is not an MP4 video.'],
    ['signature as DER-sized junk', file, [['manifest', segment.manifest], ['signature', Buffer.alloc(72, 1).toString('base64')]], 400, "The segment signature does not match this device's key."],
    ['no signature field', file, [['manifest', segment.manifest]], 400, 'The upload must carry one "signature" field.'],
  ];
  for (const [name, bytes, fields, status, message] of cases) {
    const reply = await upload(server, segmentPath(), token, bytes, fields);
    assert.equal(reply.status, status, name);
    assert.deepEqual(reply.json, { error: { message } }, name);
  }
  const wrongType = await upload(server, segmentPath(), token, file, [['manifest', segment.manifest], ['signature', segment.signature]], { type: 'application/octet-stream' });
  assert.equal(wrongType.json.error.message, 'The uploaded file must be sent as video/mp4.');
  const noToken = await upload(server, segmentPath(), null, file, [['manifest', segment.manifest], ['signature', segment.signature]]);
  assert.equal(noToken.status, 401);
  // After all those refusals the genuine one still goes through.
  assert.equal((await upload(server, segmentPath(), token, file, [['manifest', segment.manifest], ['signature', segment.signature]])).status, 201);
  // And a different manifest under the accepted slot is refused.
  const conflict = await upload(server, segmentPath(), token, file, resigned({ recordedDuration: 99 }));
  assert.equal(conflict.status, 409);
});

test('process uploads check minutes, takes and size', async () => {
  const path = `/api/artworks/${DEMO_ARTWORK}/process`;
  const file = mp4Bytes(10_000);
  const takes = (n) => JSON.stringify(Array.from({ length: n }, (_, i) => ({ name: `${1700000000000 + i}.mp4`, recordedAt: 1700000000000 + i, seconds: 60 })));
  assert.equal((await upload(server, path, token, file, [['minutes', '100000'], ['takes', takes(500)]])).status, 201);
  const refusals = [
    [[['minutes', '100001'], ['takes', takes(1)]], 'Minutes must be a whole number from 0 to 100000.'],
    [[['minutes', '-1'], ['takes', takes(1)]], 'Minutes must be a whole number from 0 to 100000.'],
    [[['minutes', '5'], ['takes', takes(501)]], 'The takes must list 1 to 500 clips with name, recordedAt and seconds.'],
    [[['minutes', '5'], ['takes', '[]']], 'The takes must list 1 to 500 clips with name, recordedAt and seconds.'],
    [[['minutes', '5'], ['takes', '[{"name":"upload-17.mp4","recordedAt":1,"seconds":1}]']], 'The takes must list 1 to 500 clips with name, recordedAt and seconds.'],
    [[['minutes', '5'], ['takes', 'nope']], 'The takes must be a JSON list.'],
  ];
  for (const [fields, message] of refusals) assert.equal((await upload(server, path, token, file, fields)).json.error.message, message);
});

test('80 MB is the largest file taken; one byte more is refused with 413 and a failure reply', async () => {
  const fields = [['minutes', '1'], ['takes', '[{"name":"1.mp4","recordedAt":1,"seconds":1}]']];
  const path = `/api/artworks/${DEMO_ARTWORK}/process`;
  assert.equal((await upload(server, path, token, mp4Bytes(83_886_080), fields)).status, 201);
  const reply = await upload(server, path, token, mp4Bytes(83_886_081), fields);
  assert.equal(reply.status, 413);
  assert.deepEqual(reply.json, { error: { message: 'This upload is larger than 80 MB.' } });
});
