// Reads a multipart form upload as it streams in: the file part is hashed
// and counted without being held in memory (and written to a folder only when
// one was configured), the text fields are kept.

import busboy from 'busboy';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { HttpError } from './http-util.js';

export const MAX_UPLOAD_BYTES = 83_886_080;

export function receiveMultipart(req, { maxFileBytes = MAX_UPLOAD_BYTES, maxFieldBytes = 65_536, keepDir = null } = {}) {
  return new Promise((resolve, reject) => {
    let parser;
    try {
      // The parser marks a file truncated once it reaches its limit, so the
      // limit sits one byte above the largest file taken.
      parser = busboy({
        headers: req.headers,
        limits: { fileSize: maxFileBytes + 1, fieldSize: maxFieldBytes, files: 4, fields: 16, parts: 20 },
      });
    } catch {
      reject(new HttpError(400, 'The upload must be a multipart form.'));
      return;
    }
    const form = { parts: [], files: [], fields: new Map(), fieldTruncated: false };
    const pending = [];
    parser.on('file', (name, stream, info) => {
      const file = { maxBytes: maxFileBytes, name, filename: info.filename, mimeType: info.mimeType, size: 0, head: Buffer.alloc(0), truncated: false, sha256: null, keptPath: null };
      form.parts.push({ name, kind: 'file', type: info.mimeType, filename: info.filename });
      form.files.push(file);
      const hash = crypto.createHash('sha256');
      let sink = null;
      if (keepDir) {
        file.keptPath = path.join(keepDir, `${Date.now()}-${crypto.randomBytes(6).toString('hex')}.upload`);
        sink = fs.createWriteStream(file.keptPath);
        pending.push(new Promise((done) => sink.on('close', done)));
      }
      stream.on('data', (chunk) => {
        hash.update(chunk);
        if (file.head.length < 8) file.head = Buffer.concat([file.head, chunk.subarray(0, 8 - file.head.length)]);
        file.size += chunk.length;
        if (sink) sink.write(chunk);
      });
      stream.on('limit', () => {
        file.truncated = true;
      });
      pending.push(new Promise((done) => stream.on('end', () => {
        file.sha256 = hash.digest('hex');
        if (sink) sink.end();
        done();
      })));
    });
    parser.on('field', (name, value, info) => {
      form.parts.push({ name, kind: 'field' });
      if (info.valueTruncated) form.fieldTruncated = true;
      form.fields.set(name, form.fields.has(name) ? null : value);
    });
    parser.on('error', () => reject(new HttpError(400, 'The upload is not a well-formed multipart form.')));
    parser.on('close', () => Promise.all(pending).then(() => resolve(form)));
    req.pipe(parser);
  });
}

// The one file part named "file", or the refusal of the form.
export function theVideoFile(form) {
  if (form.files.length !== 1 || form.files[0].name !== 'file') throw new HttpError(400, 'The upload must carry exactly one file part named "file".');
  const file = form.files[0];
  if (file.truncated || file.size > file.maxBytes) throw new HttpError(413, 'This upload is larger than 80 MB.');
  if (file.mimeType !== 'video/mp4') throw new HttpError(415, 'The uploaded file must be sent as video/mp4.');
  if (file.size === 0 || file.head.length < 8 || file.head.subarray(4, 8).toString('latin1') !== 'ftyp') {
    throw new HttpError(400, 'The uploaded file is not an MP4 video.');
  }
  return file;
}

// A text field present exactly once.
export function theField(form, name) {
  const value = form.fields.get(name);
  if (typeof value !== 'string') throw new HttpError(400, `The upload must carry one "${name}" field.`);
  return value;
}
