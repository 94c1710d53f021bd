// Small helpers for replies and request bodies.

export class HttpError extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

export function sendJson(res, status, value, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': body.length, ...headers });
  res.end(body);
}

export function sendText(res, status, text, contentType = 'text/html; charset=utf-8', headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const body = Buffer.isBuffer(text) ? text : Buffer.from(text);
  res.writeHead(status, { 'content-type': contentType, 'content-length': body.length, ...headers });
  res.end(body);
}

// The web application's reply envelope.
export const sendData = (res, data, status = 200) => sendJson(res, status, { data });
export const sendFailure = (res, status, message) => sendJson(res, status, { error: { message } });

// Reads the whole body, refusing more than limitBytes.
export function readBody(req, limitBytes = 1 << 20) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let refused = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limitBytes) {
        refused = true;
        chunks.length = 0;
      } else if (!refused) {
        chunks.push(chunk);
      }
    });
    req.on('end', () => (refused ? reject(new HttpError(413, 'The request is too large.')) : resolve(Buffer.concat(chunks))));
    req.on('error', reject);
  });
}

// A JSON object body; an empty body counts as {}.
export async function readJsonObject(req, limitBytes) {
  const body = await readBody(req, limitBytes);
  if (body.length === 0) return {};
  let value;
  try {
    value = JSON.parse(body.toString('utf8'));
  } catch {
    throw new HttpError(400, 'The request body is not valid JSON.');
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'The request body must be a JSON object.');
  }
  return value;
}

export function drain(req) {
  return new Promise((resolve) => {
    if (req.readableEnded) return resolve();
    req.on('end', resolve);
    req.on('close', resolve);
    req.on('error', resolve);
    req.resume();
  });
}
