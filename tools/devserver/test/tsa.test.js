// The stand-in time-stamping authority, checked with the openssl command as
// the recorder's README checks a token.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { call, startTestServer } from './helpers.js';

const openssl = (args, cwd) => execFileSync('openssl', args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] }).toString();

async function ask(server, body, type = 'application/timestamp-query', method = 'POST') {
  const reply = await fetch(server.tsaUrl, { method, headers: { 'content-type': type }, body });
  return { status: reply.status, type: reply.headers.get('content-type'), bytes: Buffer.from(await reply.arrayBuffer()) };
}

test('the authority signs a token that openssl accepts with its root, and refuses what a real one refuses', async () => {
  const server = await startTestServer();
  const work = mkdtempSync(path.join(os.tmpdir(), 'brivon-tsa-test-'));
  try {
    writeFileSync(path.join(work, 'data.bin'), 'some clip bytes');
    openssl(['ts', '-query', '-data', 'data.bin', '-sha256', '-cert', '-out', 'query.tsq'], work);
    const query = readFileSync(path.join(work, 'query.tsq'));

    const granted = await ask(server, query);
    assert.equal(granted.status, 200);
    assert.equal(granted.type, 'application/timestamp-reply');
    writeFileSync(path.join(work, 'reply.tsr'), granted.bytes);
    const verified = openssl(['ts', '-verify', '-queryfile', 'query.tsq', '-in', 'reply.tsr', '-CAfile', server.tsaCaFile], work);
    assert.match(verified, /Verification: OK/);
    assert.match(openssl(['ts', '-reply', '-in', 'reply.tsr', '-text'], work), /TSA: DirName:.*Brivon stand-in time-stamping authority/);

    // A query openssl cannot read, and a digest the authority does not take,
    // are answered with rejections, as the protocol has it.
    writeFileSync(path.join(work, 'data.sha1'), 'x');
    openssl(['ts', '-query', '-data', 'data.sha1', '-sha1', '-out', 'sha1.tsq'], work);
    for (const body of [Buffer.from('not a query'), readFileSync(path.join(work, 'sha1.tsq'))]) {
      const rejected = await ask(server, body);
      assert.equal(rejected.status, 200);
      writeFileSync(path.join(work, 'rejected.tsr'), rejected.bytes);
      assert.match(openssl(['ts', '-reply', '-in', 'rejected.tsr', '-text'], work), /Status: Rejected/);
    }
    assert.equal((await ask(server, query, 'application/octet-stream')).status, 415);
    assert.equal((await ask(server, undefined, undefined, 'GET')).status, 405);
    assert.equal((await ask(server, Buffer.alloc(9000, 1))).status, 413);

    // Signed by a chain nobody trusts, the token fails openssl's check.
    assert.equal((await call(server, 'POST', '/__test/tsa', { body: { signer: 'untrusted' } })).status, 200);
    writeFileSync(path.join(work, 'untrusted.tsr'), (await ask(server, query)).bytes);
    assert.throws(() =>
      openssl(['ts', '-verify', '-queryfile', 'query.tsq', '-in', 'untrusted.tsr', '-CAfile', server.tsaCaFile], work));
  } finally {
    rmSync(work, { recursive: true, force: true });
    await server.close();
  }
});
