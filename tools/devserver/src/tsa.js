// The stand-in time-stamping authority: RFC 3161 over HTTP (section 3.4),
// answered by `openssl ts -reply` with a certificate chain of its own, made
// when the server starts: a root, and under it a time-stamping certificate
// (extended key usage timeStamping, critical) that signs the tokens. What
// the recorder must trust is the root, written as tsa-ca.pem.
//
// It checks what a real authority checks: a POST of one DER
// TimeStampReq as application/timestamp-query, of at most 8 KiB. openssl
// then answers a request it cannot read with a rejection (badDataFormat),
// one for a digest it does not take (only SHA-256, SHA-384 and SHA-512)
// with a rejection (badAlg), and any other with a signed token that echoes
// the request's digest and nonce and carries the signing certificate when
// asked for it.
//
// In test mode a second chain, trusted by nobody, can sign instead
// (POST /__test/tsa {"signer": "untrusted"}), for tests of what the
// recorder does with a token from an authority it does not trust.

import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { drain, readBody, sendText } from './http-util.js';

const MAX_QUERY_BYTES = 8192;
const CHAIN_DAYS = 30;
// A policy of the stand-in's own; a real authority names its published
// one.
const POLICY = '1.3.6.1.4.1.55555.3161.1';

function openssl(args, cwd) {
  return new Promise((resolve, reject) => {
    execFile('openssl', args, { cwd, maxBuffer: 1 << 20 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`openssl ${args[0]} failed: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

// A root and a time-stamping certificate under it, P-256 keys, in dir.
async function makeChain(dir, name) {
  await mkdir(dir, { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  // The root and the authority's key and request do not depend on each
  // other.
  await Promise.all([
    openssl(['req', '-x509', ...ec, '-keyout', 'root.key', '-out', 'tsa-ca.pem', '-days', String(CHAIN_DAYS),
      '-subj', `/O=Brivon development/CN=${name} time-stamping root`,
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir),
    openssl(['req', '-new', ...ec, '-keyout', 'tsa.key', '-out', 'tsa.csr',
      '-subj', `/O=Brivon development/CN=${name} time-stamping authority`], dir),
  ]);
  await writeFile(path.join(dir, 'extensions.cnf'), [
    '[tsa]',
    'basicConstraints = critical,CA:FALSE',
    'keyUsage = critical,digitalSignature',
    'extendedKeyUsage = critical,timeStamping',
    'subjectKeyIdentifier = hash',
    'authorityKeyIdentifier = keyid',
    '',
  ].join('\n'));
  await openssl(['x509', '-req', '-in', 'tsa.csr', '-CA', 'tsa-ca.pem', '-CAkey', 'root.key',
    '-set_serial', `0x${crypto.randomBytes(8).toString('hex')}`, '-days', String(CHAIN_DAYS),
    '-extfile', 'extensions.cnf', '-extensions', 'tsa', '-out', 'tsa.pem'], dir);
  await writeFile(path.join(dir, 'serial'), '01\n');
  await writeFile(path.join(dir, 'tsa.cnf'), [
    '[tsa]',
    'default_tsa = stand_in',
    '[stand_in]',
    `serial = ${path.join(dir, 'serial')}`,
    'crypto_device = builtin',
    `signer_cert = ${path.join(dir, 'tsa.pem')}`,
    `certs = ${path.join(dir, 'tsa-ca.pem')}`,
    `signer_key = ${path.join(dir, 'tsa.key')}`,
    'signer_digest = sha256',
    `default_policy = ${POLICY}`,
    `other_policies = ${POLICY}`,
    'digests = sha256, sha384, sha512',
    'accuracy = secs:1',
    'ordering = no',
    'tsa_name = yes',
    'ess_cert_id_chain = no',
    'ess_cert_id_alg = sha256',
    '',
  ].join('\n'));
  return dir;
}

export class TimeStampAuthority {
  // keepDir: keep the chain there (made when it is missing, reused when it
  // is there), so that a build can be pointed at its tsa-ca.pem; without
  // it, the chain lives in a temporary folder removed at close.
  static async create({ keepDir = null, testMode = false } = {}) {
    const base = keepDir ?? await mkdtemp(path.join(os.tmpdir(), 'brivon-tsa-'));
    const trusted = path.join(base, 'chain');
    if (!existsSync(path.join(trusted, 'tsa.cnf'))) await makeChain(trusted, 'Brivon stand-in');
    return new TimeStampAuthority(base, keepDir === null, trusted, testMode);
  }

  constructor(base, temporary, trusted, testMode) {
    this.base = base;
    this.temporary = temporary;
    this.testMode = testMode;
    this.chains = { trusted, untrusted: null };
    this.signer = 'trusted';
    this.caFile = path.join(trusted, 'tsa-ca.pem');
    // openssl keeps the serial number in a file: one reply at a time.
    this.queue = Promise.resolve();
    this.count = 0;
  }

  // Test mode: which chain signs from now on. The untrusted one is made
  // when it is first asked for.
  async setSigner(signer) {
    if (!this.testMode || !['trusted', 'untrusted'].includes(signer)) throw new Error('unknown signer');
    if (!this.chains[signer]) {
      this.chains[signer] = await makeChain(path.join(this.base, signer), 'Untrusted stand-in');
    }
    this.signer = signer;
  }

  async handle(req, res) {
    if (req.method !== 'POST') {
      await drain(req);
      return sendText(res, 405, 'Time-stamp requests are POSTed.\n', 'text/plain; charset=utf-8', { allow: 'POST' });
    }
    const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/timestamp-query') {
      await drain(req);
      return sendText(res, 415, 'The request must be application/timestamp-query.\n', 'text/plain; charset=utf-8');
    }
    let query;
    try {
      query = await readBody(req, MAX_QUERY_BYTES);
    } catch {
      return sendText(res, 413, 'The request is too large.\n', 'text/plain; charset=utf-8');
    }
    if (query.length === 0) return sendText(res, 400, 'The request is empty.\n', 'text/plain; charset=utf-8');
    const reply = await this.reply(query);
    return sendText(res, 200, reply, 'application/timestamp-reply');
  }

  // openssl's reply to the DER query: a token, or a rejection.
  reply(query) {
    const run = this.queue.then(async () => {
      const dir = this.chains[this.signer];
      const n = ++this.count;
      const queryFile = path.join(this.base, `query-${n}.tsq`);
      const replyFile = path.join(this.base, `reply-${n}.tsr`);
      try {
        await writeFile(queryFile, query);
        await openssl(['ts', '-reply', '-config', path.join(dir, 'tsa.cnf'), '-queryfile', queryFile,
          '-out', replyFile], dir);
        return await readFile(replyFile);
      } finally {
        await rm(queryFile, { force: true });
        await rm(replyFile, { force: true });
      }
    });
    this.queue = run.catch(() => {});
    return run;
  }

  async close() {
    await this.queue;
    if (this.temporary) await rm(this.base, { recursive: true, force: true });
  }
}
