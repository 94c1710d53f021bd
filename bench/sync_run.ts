// Sync of an artwork of ten clips, from pressing Sync to done, through the
// page's own queue, run and exchange on the real backend (brivonctl) and
// the stand-in web application over loopback. The time is split into
// preparing (prepare_segment_file), uploading (upload_segment) and linking
// (device, slots, signing, records, library), and compared with the curl
// command sending the same upload copies with the same manifests and
// signatures in the same run.
//
// The clips lie in the artwork folder as a stop leaves them (mode
// "at-stop", the default): sealed, with the upload copy and its record the
// stop's worker makes (build/bench/brivon_stop_copies, timed on its own as
// work done at the stop, before the sync). "sealed": sealed only, as a stop
// left them before it made copies; "bare": facts only, no seal (clips
// saved from an interrupted recording).
//   node sync_run.mjs <clip> <clips> <rounds> [at-stop|sealed|bare]   (bundled by sync_bench.sh)

import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createArtwork, fetchLibrary, type Artwork } from '../ui/src/account/api';
import { settings } from '../ui/src/settings';
import { SyncQueue } from '../ui/src/sync/queue';
import type { RunOutcome } from '../ui/src/sync/run';
import { artworkFolder, homeEnv, startBackend } from '../ui/tests/support/backend';
import { startDevServer } from '../ui/tests/support/devserver';
import { memoryStorage } from '../ui/tests/support/storage';

const [clip, countText = '10', roundsText = '3', mode = 'at-stop'] = process.argv.slice(2);
if (!clip || !['at-stop', 'sealed', 'bare'].includes(mode)) {
  throw new Error('usage: sync_run.mjs <clip> [clips] [rounds] [at-stop|sealed|bare]');
}
const count = Number(countText);
const rounds = Number(roundsText);
const STOP_COPIES = fileURLToPath(new URL('../../../build/bench/brivon_stop_copies', import.meta.url));

// The backend sends uploads only to the build's web application, which a
// build without settings has at http://127.0.0.1:3000: the stand-in there.
const server = await startDevServer({ web: 3000 });
settings.webOrigin = server.web.replace('//localhost:', '//127.0.0.1:');
settings.authUrl = server.auth;
const home = mkdtempSync(join(tmpdir(), 'brivon-sync-bench-'));
const backend = startBackend(home);
// Where the time goes: the backend's commands by kind, and the requests to
// the web application (the library's apart). Linking is what is left of
// the total beside preparing and uploading; it is split into signing
// (sign_message, recorder_public_key), the takes (list_takes), the web
// application's requests and the page's own work (what remains).
const timing = { prepare: 0, upload: 0, sign: 0, takes: 0, web: 0, library: 0 };
const invoke = backend.shell.invoke.bind(backend.shell);
backend.shell.invoke = async (command, args) => {
  const start = performance.now();
  try {
    return await invoke(command, args);
  } finally {
    const took = performance.now() - start;
    if (command === 'prepare_segment_file') timing.prepare += took;
    if (command === 'upload_segment') timing.upload += took;
    if (command === 'sign_message' || command === 'recorder_public_key') timing.sign += took;
    if (command === 'list_takes') timing.takes += took;
  }
};
const shellFetch = backend.shell.fetch.bind(backend.shell);
backend.shell.fetch = async (input, init) => {
  const start = performance.now();
  try {
    return await shellFetch(input, init);
  } finally {
    const took = performance.now() - start;
    if (String(input).endsWith('/api/library')) timing.library += took;
    else timing.web += took;
  }
};
(globalThis as { window?: unknown }).window = { localStorage: memoryStorage(), brivonShell: backend.shell };
const token = (await server.call('POST', '/__test/session', { email: 'demo@brivon.test' })).json.data.access_token as string;
const authHeader = join(home, 'header.txt');
writeFileSync(authHeader, `Authorization: Bearer ${token}\n`, { mode: 0o600 });

let artworks: Artwork[] = [];
let ended: ((outcome: RunOutcome) => void) | null = null;
const queue = new SyncQueue({
  signedIn: () => true,
  updating: () => false,
  artwork: (id) => artworks.find((artwork) => artwork.id === id),
  replaceTakes: () => {},
  setActivity: () => {},
  token: async () => token,
  reloadLibrary: async () => {
    artworks = await fetchLibrary(token);
  },
  ended: (_id, outcome) => ended?.(outcome),
});

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};
const rows: {
  total: number;
  prepare: number;
  upload: number;
  link: number;
  curl: number;
  curlWall: number;
  bytes: number;
  stop: number;
  stopEach: number;
  sign: number;
  takes: number;
  web: number;
  library: number;
  page: number;
}[] = [];

for (let round = 1; round <= rounds; round += 1) {
  const { id } = await createArtwork(token, `Bench ${round}`);
  const folder = artworkFolder(home, id);
  const start0 = 1_770_000_000_000 + round * 10_000_000;
  const clips: string[] = [];
  for (let i = 0; i < count; i += 1) {
    const at = start0 + i * 70_000;
    clips.push(join(folder, `${at}.mp4`));
    copyFileSync(clip, clips[i]!);
    writeFileSync(join(folder, `${at}.json`), JSON.stringify({ seconds: 60, aiUse: null, timelapse: false }));
  }
  let stopTimes: number[] = [];
  if (mode !== 'bare') {
    const env = homeEnv(home);
    const stopped = spawnSync(STOP_COPIES, [...(mode === 'sealed' ? ['--seal-only'] : []), ...clips], {
      env,
      encoding: 'utf8',
    });
    if (stopped.status !== 0) throw new Error(`brivon_stop_copies: ${stopped.stderr}`);
    stopTimes = (JSON.parse(stopped.stdout) as { workerMs: number[] }).workerMs;
  }
  artworks = await fetchLibrary(token);
  for (const key of Object.keys(timing) as (keyof typeof timing)[]) timing[key] = 0;
  const done = new Promise<RunOutcome>((resolve) => (ended = resolve));
  const start = performance.now();
  queue.queue(id, `Bench ${round}`);
  const outcome = await done;
  const total = performance.now() - start;
  if (outcome.status !== 'done' || outcome.sent.length !== count) throw new Error(`round ${round}: ${JSON.stringify(outcome)}`);

  // The same upload copies, manifests and signatures sent again by curl:
  // the stand-in reads and hashes each in full and accepts it again.
  const uploads = ((await server.call('GET', '/__test/uploads')).json.data as {
    path: string;
    file: { size: number };
    fields: { manifest: string; signature: string };
  }[]).filter((u) => u.path === `/api/artworks/${id}/segment`);
  let curl = 0;
  let curlWall = 0;
  let bytes = 0;
  for (const [i, upload] of uploads.entries()) {
    const copy = join(folder, `upload-${start0 + i * 70_000}.mp4`);
    const began = performance.now();
    const sent = spawnSync('curl', [
      '--silent', '--show-error', '--output', '/dev/null', '--write-out', '%{http_code} %{time_total}', '--header', `@${authHeader}`,
      '--form', `file=@${copy};type=video/mp4`, '--form-string', `manifest=${upload.fields.manifest}`,
      '--form-string', `signature=${upload.fields.signature}`, `${settings.webOrigin}/api/artworks/${id}/segment`,
    ], { encoding: 'utf8' });
    curlWall += performance.now() - began;
    const [status, seconds] = sent.stdout.split(' ');
    if (status !== '200') throw new Error(`curl answered ${sent.stdout} ${sent.stderr}`);
    // The transfer as curl itself timed it, without starting the process.
    curl += Number(seconds) * 1000;
    bytes += upload.file.size;
  }
  const stop = stopTimes.reduce((sum, ms) => sum + ms, 0);
  const link = total - timing.prepare - timing.upload;
  const row = {
    total,
    prepare: timing.prepare,
    upload: timing.upload,
    link,
    curl,
    curlWall,
    bytes,
    stop,
    stopEach: stopTimes.length ? median(stopTimes) : 0,
    sign: timing.sign,
    takes: timing.takes,
    web: timing.web,
    library: timing.library,
    page: link - timing.sign - timing.takes - timing.web - timing.library,
  };
  rows.push(row);
  console.log(
    `round ${round}: total ${(total / 1000).toFixed(3)} s = preparing ${(row.prepare / 1000).toFixed(3)} + uploading ${(row.upload / 1000).toFixed(3)} + linking ${(row.link / 1000).toFixed(3)}; curl ${(curl / 1000).toFixed(3)} s (${(curlWall / 1000).toFixed(2)} s with its start) for ${(bytes / 1e6).toFixed(1)} MB` +
      (mode === 'at-stop' ? `; at the stops, before: ${stop.toFixed(0)} ms (${row.stopEach.toFixed(1)} ms a clip)` : ''),
  );
}

const m = (key: keyof (typeof rows)[number]) => median(rows.map((row) => row[key]));
console.log(`clips: ${mode}`);
console.log(`median of ${rounds}: total ${(m('total') / 1000).toFixed(3)} s, preparing ${(m('prepare') / 1000).toFixed(3)} s, uploading ${(m('upload') / 1000).toFixed(3)} s, linking ${(m('link') / 1000).toFixed(3)} s, curl ${(m('curl') / 1000).toFixed(3)} s (${(m('curlWall') / 1000).toFixed(2)} s with its ten starts)`);
console.log(
  `linking: web requests ${m('web').toFixed(1)} ms, library ${m('library').toFixed(1)} ms, signing ${m('sign').toFixed(1)} ms, takes ${m('takes').toFixed(1)} ms, the page's own ${m('page').toFixed(1)} ms`,
);
if (mode === 'at-stop') console.log(`done at the stops, before the sync: ${m('stop').toFixed(0)} ms for the clips, ${m('stopEach').toFixed(1)} ms a clip`);
console.log(`uploading / curl: ${(m('upload') / m('curl')).toFixed(2)}`);
console.log(`(preparing + linking + uploading beyond curl) / curl: ${((m('total') - m('curl')) / m('curl')).toFixed(1)} (goal: at most 1.5)`);
await backend.stop();
await server.stop();
rmSync(home, { recursive: true, force: true });
