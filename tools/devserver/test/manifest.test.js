import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { buildManifest, canonicalManifestText, ManifestError, parseReceivedManifest } from '../src/manifest.js';
import { deviceKeys, sign } from './helpers.js';
import { parseDevicePublicKey, verifyManifestSignature } from '../src/device-key.js';

const vectors = JSON.parse(fs.readFileSync(new URL('../test-vectors/manifest.json', import.meta.url), 'utf8'));

test('canonical text vectors', () => {
  for (const c of vectors.canonical) {
    if (c.error) assert.throws(() => canonicalManifestText(c.value), { message: c.error }, c.name);
    else assert.equal(canonicalManifestText(c.value), c.text, c.name);
  }
});

test('manifest vectors are built exactly and accepted as received manifests', () => {
  for (const c of vectors.manifests) {
    assert.equal(buildManifest(c.input), c.text, c.name);
    assert.equal(parseReceivedManifest(c.text).artworkId, c.input.artworkId, c.name);
  }
});

test('received manifests that are not exactly canonical are refused', () => {
  const good = vectors.manifests[0].text;
  const members = JSON.parse(good);
  const cases = [
    ['spaces', good.replace(',', ', '), 'The manifest is not in canonical form.'],
    ['members out of order', JSON.stringify({ captureHash: members.captureHash, ...members }), null],
    ['duplicate member', good.replace('{', `{"artworkId":"x",`), 'The manifest is not in canonical form.'],
    ['number written as 13.0', good.replace('"recordedDuration":13', '"recordedDuration":13.0'), 'The manifest is not in canonical form.'],
    ['fraction', good.replace('"recordedDuration":13', '"recordedDuration":12.5'), "The manifest's recordedDuration must be a whole number of seconds."],
    ['escaped solidus', good.replace('"recordedApp":"macos.brivon"', '"recordedApp":"macos\\/brivon"'), 'The manifest is not in canonical form.'],
    ['unknown member', canonicalManifestText({ ...members, extra: 'x' }), 'The manifest has an unknown member "extra".'],
    ['a seal value other than none', canonicalManifestText({ ...members, seal: 'yes' }), "The manifest's seal value is not known."],
    ['missing uploadHash', canonicalManifestText({ ...members, uploadHash: undefined }), 'The manifest has no uploadHash.'],
    ['other application', canonicalManifestText({ ...members, recordedApp: 'other' }), 'The manifest names another recording application.'],
    ['upper-case hash', canonicalManifestText({ ...members, uploadHash: 'AB'.repeat(32) }), "The manifest's uploadHash is not a SHA-256 digest."],
    ['not JSON', '{"artworkId":', 'The manifest is not valid JSON.'],
    ['a list', '[]', 'The manifest must be a JSON object.'],
    ['too large', canonicalManifestText({ ...members, aiUse: 'a'.repeat(8200) }), 'The manifest is too large.'],
  ];
  for (const [name, text, message] of cases) {
    assert.throws(() => parseReceivedManifest(text), (error) => error instanceof ManifestError && (message === null || error.message === message), name);
  }
});

test('a signature made by the openssl command verifies; one over another text does not', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brivon-devserver-'));
  try {
    const keyFile = path.join(dir, 'key.pem');
    const messageFile = path.join(dir, 'manifest.txt');
    execFileSync('openssl', ['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', keyFile]);
    const spki = execFileSync('openssl', ['ec', '-in', keyFile, '-pubout', '-outform', 'DER'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const manifest = vectors.manifests[1].text;
    fs.writeFileSync(messageFile, manifest);
    const der = execFileSync('openssl', ['dgst', '-sha256', '-sign', keyFile, messageFile]);
    // DER SEQUENCE { INTEGER r, INTEGER s } to r||s, 32 bytes each.
    const integers = [];
    let offset = 2 + (der[1] & 0x80 ? der[1] & 0x7f : 0);
    for (let i = 0; i < 2; i++) {
      const length = der[offset + 1];
      const value = der.subarray(offset + 2, offset + 2 + length);
      integers.push(Buffer.concat([Buffer.alloc(32), value]).subarray(-32));
      offset += 2 + length;
    }
    const signature = Buffer.concat(integers).toString('base64');
    const key = parseDevicePublicKey(spki.toString('base64'));
    assert.ok(key);
    assert.equal(verifyManifestSignature(key, manifest, signature), true);
    assert.equal(verifyManifestSignature(key, manifest.replace('600', '601'), signature), false);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('device keys: only a 91-byte P-256 SubjectPublicKeyInfo on the curve', () => {
  const { publicKeyText, privateKey } = deviceKeys();
  assert.equal(publicKeyText.length, 124);
  assert.ok(parseDevicePublicKey(publicKeyText));
  const der = Buffer.from(publicKeyText, 'base64');
  const offCurve = Buffer.from(der);
  offCurve[90] ^= 1;
  assert.equal(parseDevicePublicKey(offCurve.toString('base64')), null);
  assert.equal(parseDevicePublicKey(publicKeyText.slice(0, -4)), null);
  assert.equal(parseDevicePublicKey(publicKeyText + '\n'), null);
  assert.equal(parseDevicePublicKey('not base64!'), null);
  const ed = Buffer.from('302a300506032b6570032100' + '11'.repeat(32), 'hex').toString('base64');
  assert.equal(parseDevicePublicKey(ed), null);
  // Signatures: r||s only, 64 bytes, padded Base64.
  const key = parseDevicePublicKey(publicKeyText);
  const good = sign(privateKey, 'm');
  assert.equal(verifyManifestSignature(key, 'm', good), true);
  assert.equal(verifyManifestSignature(key, 'm', good.replace(/=+$/, '')), false);
  const asDer = privateKey && Buffer.from(good, 'base64');
  assert.equal(verifyManifestSignature(key, 'm', Buffer.concat([asDer, Buffer.from([0])]).toString('base64')), false);
});
