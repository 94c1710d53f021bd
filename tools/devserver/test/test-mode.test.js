// Scripted replies exist only in test mode.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { call, demoToken, startTestServer } from './helpers.js';
import { parseOptions } from '../src/options.js';
import { startDevServer } from '../src/server.js';

test('test mode is off unless asked for', async () => {
  assert.equal(parseOptions([], {}).testMode, false);
  const server = await startDevServer(parseOptions(['--web-port', '0', '--auth-port', '0', '--tsa-port', '0'], {}));
  try {
    assert.equal((await call(server, 'POST', '/__test/session', { body: { email: 'demo@brivon.test' } })).status, 404);
    assert.equal((await call(server, 'POST', '/__test/overrides', { body: { path: '/api/library', status: 500 } })).status, 404);
  } finally {
    await server.close();
  }
});

test('a scripted reply answers once, then the service answers again', async () => {
  const server = await startTestServer();
  try {
    const token = await demoToken(server);
    await call(server, 'POST', '/__test/overrides', { body: { method: 'GET', path: '/api/library', status: 500, body: '<html>oops</html>', contentType: 'text/html' } });
    const scripted = await call(server, 'GET', '/api/library', { token });
    assert.equal(scripted.status, 500);
    assert.equal(scripted.text, '<html>oops</html>');
    assert.equal((await call(server, 'GET', '/api/library', { token })).status, 200);
    assert.ok((await call(server, 'GET', '/__test/requests')).json.data.some((r) => r.path === '/api/library'));
  } finally {
    await server.close();
  }
});

test('a scripted reply with "after" lets that many requests through first', async () => {
  const server = await startTestServer();
  try {
    const token = await demoToken(server);
    await call(server, 'POST', '/__test/overrides', { body: { method: 'GET', path: '/api/library', after: 2, status: 503, body: { error: { message: 'Busy.' } } } });
    const statuses = [];
    for (let i = 0; i < 4; i += 1) statuses.push((await call(server, 'GET', '/api/library', { token })).status);
    assert.deepEqual(statuses, [200, 200, 503, 200]);
  } finally {
    await server.close();
  }
});

test('a trickling reply stays below 1 KB/s and a stalled one never comes', async () => {
  const server = await startTestServer();
  try {
    await call(server, 'POST', '/__test/overrides', { body: { path: '/slow', behaviour: 'trickle', bytesPerSecond: 300 } });
    const reply = await fetch(`${server.webOrigin}/slow`, { method: 'POST', body: 'x'.repeat(100) });
    const reader = reply.body.getReader();
    const start = Date.now();
    let bytes = 0;
    while (Date.now() - start < 1500) bytes += (await reader.read()).value.length;
    const rate = bytes / ((Date.now() - start) / 1000);
    assert.ok(rate < 1024 && rate > 50, `rate ${rate}`);
    await reader.cancel();

    await call(server, 'POST', '/__test/overrides', { body: { path: '/stuck', behaviour: 'stall' } });
    const stalled = await fetch(`${server.webOrigin}/stuck`, { signal: AbortSignal.timeout(700) }).then(() => 'answered', (e) => e.name);
    assert.equal(stalled, 'TimeoutError');
  } finally {
    await server.close();
  }
});

test('a held reply is the service\'s own, sent when released or after its delay', async () => {
  const server = await startTestServer();
  try {
    const token = await demoToken(server);
    const rule = (await call(server, 'POST', '/__test/overrides', { body: { method: 'GET', path: '/api/library', behaviour: 'hold' } })).json.data.id;
    const pending = call(server, 'GET', '/api/library', { token });
    const early = await Promise.race([pending.then(() => 'answered'), new Promise((resolve) => setTimeout(() => resolve('held'), 400))]);
    assert.equal(early, 'held');
    assert.equal((await call(server, 'POST', '/__test/release', { body: { id: rule } })).json.data.released, 1);
    const reply = await pending;
    assert.equal(reply.status, 200);
    assert.ok(Array.isArray(reply.json.data.artworks));

    await call(server, 'POST', '/__test/overrides', { body: { method: 'GET', path: '/api/library', behaviour: 'hold', delayMs: 300 } });
    const start = Date.now();
    assert.equal((await call(server, 'GET', '/api/library', { token })).status, 200);
    assert.ok(Date.now() - start >= 280);
  } finally {
    await server.close();
  }
});

test('the command prints its addresses first and honours picked ports', async () => {
  const child = spawn(process.execPath, [new URL('../src/main.js', import.meta.url).pathname, '--web-port', '0', '--auth-port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(d.toString().split('\n')[0])));
    const ready = JSON.parse(line);
    assert.match(ready.web, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(ready.testMode, false);
    assert.equal((await fetch(`${ready.web}/signup`)).status, 200);
  } finally {
    child.kill('SIGTERM');
  }
});
