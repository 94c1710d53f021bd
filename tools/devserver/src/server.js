// Starts both services on loopback and wires them together.

import http from 'node:http';
import { AuthService } from './auth-service.js';
import { drain, readJsonObject, sendData, sendFailure, sendJson } from './http-util.js';
import { Store } from './store.js';
import { TestMode } from './test-mode.js';
import { TokenSigner } from './tokens.js';
import { TimeStampAuthority } from './tsa.js';
import { WebApp } from './web-app.js';

// Uploads may legitimately take the recorder's whole-transfer limit.
const REQUEST_TIMEOUT_MS = 1_900_000;
// Node's five-second default closes idle keep-alive connections just as a
// client reuses them for the next large upload, which then fails with a
// reset; a longer idle time, as servers behind proxies use, avoids the race.
const KEEP_ALIVE_TIMEOUT_MS = 65_000;

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(error);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

// Both services answer on 127.0.0.1; with a fixed port also on [::1], so
// that "localhost" works whichever address a client tries first. Picked
// ports (0) stay on 127.0.0.1 alone: the same number on [::1] may belong to
// someone else.
async function bind(handler, port) {
  const make = () => {
    const server = http.createServer(handler);
    server.requestTimeout = REQUEST_TIMEOUT_MS;
    server.keepAliveTimeout = KEEP_ALIVE_TIMEOUT_MS;
    server.headersTimeout = KEEP_ALIVE_TIMEOUT_MS + 1000;
    return server;
  };
  const servers = [make()];
  const actual = await listen(servers[0], port, '127.0.0.1');
  if (port !== 0) {
    const v6 = make();
    try {
      await listen(v6, actual, '::1');
      servers.push(v6);
    } catch {
      // No IPv6 loopback here; 127.0.0.1 serves alone.
    }
  }
  return { servers, port: actual, host: port !== 0 ? 'localhost' : '127.0.0.1' };
}

function guard(fn) {
  return (req, res) => {
    fn(req, res).catch((error) => {
      console.error(error);
      drain(req).then(() => sendFailure(res, 500, 'Something went wrong.'));
    });
  };
}

export async function startDevServer(options) {
  const store = new Store(options);
  const signer = new TokenSigner();
  const testMode = options.testMode ? new TestMode() : null;
  const context = { store, signer, options, testMode };

  let auth;
  let web;
  const authBinding = await bind(guard(async (req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    testMode?.note('auth', req, url.pathname);
    if (testMode?.handle('auth', req, res, url.pathname)) return;
    await auth.handle(req, res, url);
  }), options.authPort);
  const tsa = await TimeStampAuthority.create({ keepDir: options.tsaDir, testMode: Boolean(testMode) });
  const tsaBinding = await bind(guard(async (req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    testMode?.note('tsa', req, url.pathname);
    if (testMode?.handle('tsa', req, res, url.pathname)) return;
    await tsa.handle(req, res);
  }), options.tsaPort);
  const webBinding = await bind(guard(async (req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    if (testMode && url.pathname.startsWith('/__test/')) return testRoutes(req, res, url, context, auth, tsa);
    testMode?.note('web', req, url.pathname);
    if (testMode?.handle('web', req, res, url.pathname)) return;
    await web.handle(req, res, url);
  }), options.webPort);

  const webOrigin = `http://${webBinding.host}:${webBinding.port}`;
  const authOrigin = `http://${authBinding.host}:${authBinding.port}`;
  auth = new AuthService({ ...context, authUrl: `${authOrigin}/auth/v1`, webOrigin });
  web = new WebApp({ ...context, auth });

  const servers = [...authBinding.servers, ...webBinding.servers, ...tsaBinding.servers];
  return {
    webOrigin,
    authOrigin,
    authUrl: `${authOrigin}/auth/v1`,
    tsaUrl: `http://${tsaBinding.host}:${tsaBinding.port}/`,
    tsaCaFile: tsa.caFile,
    webPort: webBinding.port,
    authPort: authBinding.port,
    store,
    auth,
    testMode,
    close: async () => {
      await Promise.all(servers.map((s) => new Promise((resolve) => {
        s.close(resolve);
        s.closeAllConnections();
      })));
      await tsa.close();
    },
  };
}

// Test-mode controls, on the web application's port under /__test/.
async function testRoutes(req, res, url, { store, testMode }, auth, tsa) {
  try {
    const route = `${req.method} ${url.pathname}`;
    if (route === 'POST /__test/overrides') return sendData(res, { id: testMode.addRule(await readJsonObject(req)) }, 201);
    if (route === 'DELETE /__test/overrides') {
      testMode.clear();
      return sendData(res, {});
    }
    if (route === 'POST /__test/release') {
      const body = await readJsonObject(req);
      return sendData(res, { released: testMode.release(Number.isInteger(body.id) ? body.id : undefined) });
    }
    if (route === 'GET /__test/requests') return sendData(res, testMode.requests);
    if (route === 'GET /__test/uploads') return sendData(res, testMode.uploads);
    if (route === 'GET /__test/outbox') return sendData(res, store.outbox);
    if (route === 'POST /__test/tsa') {
      const body = await readJsonObject(req);
      await tsa.setSigner(body.signer);
      return sendData(res, { signer: tsa.signer });
    }
    if (route === 'POST /__test/session') {
      // A signed-in session for an account, optionally with a short life.
      const body = await readJsonObject(req);
      const user = store.userByEmail(String(body.email ?? '').toLowerCase());
      if (!user) return sendFailure(res, 404, 'No such account.');
      const ttl = Number.isSafeInteger(body.expiresInSeconds) && body.expiresInSeconds > 0 ? body.expiresInSeconds : undefined;
      return sendData(res, auth.signIn(user, ttl));
    }
    return sendJson(res, 404, { error: { message: 'Not found.' } });
  } catch (error) {
    return sendFailure(res, 400, error.message);
  }
}
