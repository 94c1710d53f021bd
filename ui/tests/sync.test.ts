// Syncing artworks against the stand-in web application with the real
// backend: brivonctl prepares, signs and uploads; the page's own queue, run
// and exchange drive it. The stand-in checks every token, device key,
// signature, slot and hash; the tests check the signatures once more with
// Node's crypto and the hashes against the clip files.

import { createHash, createPublicKey, verify } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createArtwork, fetchLibrary, type Artwork, type Segment } from '../src/account/api';
import type { Activity } from '../src/recording/activity';
import { settings } from '../src/settings';
import { canonicalText } from '../src/sync/manifest';
import { SyncQueue, type SyncHost } from '../src/sync/queue';
import { readSyncRecords } from '../src/sync/records';
import type { RunOutcome } from '../src/sync/run';
import { artworkTransfers, readTransfer, transferKey } from '../src/sync/transfers';
import { artworkFolder, backendBuilt, BRIVONCTL, makeClip, startBackend, type Backend } from './support/backend';
import { startDevServer, type DevServer } from './support/devserver';
import { memoryStorage } from './support/storage';

let server: DevServer;
let home: string;
let token: string;
let backend: Backend;
const storage = memoryStorage();

interface Upload {
  path: string;
  file: { sha256: string; size: number; type: string } | null;
  fields: { manifest?: string; signature?: string };
}

function useBackend(next: Backend) {
  backend = next;
  vi.stubGlobal('window', { localStorage: storage, brivonShell: next.shell });
}

beforeAll(async () => {
  if (!backendBuilt()) throw new Error(`${BRIVONCTL} is missing: build the program first (scripts/build).`);
  // The backend uploads only to the web application's own origin, which a
  // build without settings has at http://127.0.0.1:3000: the stand-in there.
  server = await startDevServer({ web: 3000 });
  settings.webOrigin = server.web.replace('//localhost:', '//127.0.0.1:');
  settings.authUrl = server.auth;
  home = mkdtempSync(join(tmpdir(), 'brivon-sync-'));
  useBackend(startBackend(home));
  token = (await server.call('POST', '/__test/session', { email: 'demo@brivon.test' })).json.data.access_token;
});

afterAll(async () => {
  await backend?.stop();
  vi.unstubAllGlobals();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

// The panel around the queue: its library (how often it was read, and the
// segments added between readings) and its activity record.
class Panel implements SyncHost {
  artworks: Artwork[] = [];
  reloads = 0;
  added: Segment[] = [];
  activities: (Activity | null)[] = [];
  endings: { artworkId: string; outcome: RunOutcome }[] = [];
  private waiting = new Map<string, (outcome: RunOutcome) => void>();
  queue = new SyncQueue(this);

  signedIn = () => true;
  updating = () => false;
  artwork = (id: string) => this.artworks.find((artwork) => artwork.id === id);
  replaceTakes = () => {};
  setActivity = (activity: Activity | null) => void this.activities.push(activity);
  token = async () => token;
  reloadLibrary = async () => {
    this.reloads += 1;
    this.artworks = await fetchLibrary(token);
  };
  addSegment = (id: string, segment: Segment) => {
    this.added.push(segment);
    this.artwork(id)?.segments.push(segment);
  };
  ended = (artworkId: string, outcome: RunOutcome) => {
    this.endings.push({ artworkId, outcome });
    this.waiting.get(artworkId)?.(outcome);
    this.waiting.delete(artworkId);
  };
  // The outcome of the next run of an artwork.
  nextEnd(artworkId: string): Promise<RunOutcome> {
    return new Promise((resolve) => this.waiting.set(artworkId, resolve));
  }
  async sync(artworkId: string, title = 'Study'): Promise<RunOutcome> {
    const ended = this.nextEnd(artworkId);
    this.queue.queue(artworkId, title);
    return ended;
  }
}

async function newArtwork(
  panel: Panel,
  title: string,
  clips: number,
  start: number,
  aiUse: string | null = null,
): Promise<{ id: string; paths: string[] }> {
  const { id } = await createArtwork(token, title);
  const folder = artworkFolder(home, id);
  const paths = Array.from({ length: clips }, (_, i) =>
    makeClip(folder, start + i * 10_000, 2, i === 0 ? aiUse : null),
  );
  await panel.reloadLibrary();
  return { id, paths };
}

const clipName = (path: string) => path.split('/').pop()!;
const sha256 = (path: string) => createHash('sha256').update(readFileSync(path)).digest('hex');
const uploadsOf = async (id: string): Promise<Upload[]> =>
  ((await server.call('GET', '/__test/uploads')).json.data as Upload[]).filter(
    (u) => u.path === `/api/artworks/${id}/segment`,
  );
const requests = async (method: string, pattern: RegExp): Promise<string[]> =>
  ((await server.call('GET', '/__test/requests')).json.data as { method: string; path: string }[])
    .filter((r) => r.method === method && pattern.test(r.path))
    .map((r) => r.path);
const SLOT = /^\/api\/recorder\/segments$/;
const segmentsOf = async (id: string) => (await fetchLibrary(token)).find((a) => a.id === id)?.segments ?? [];

// Every upload's manifest is canonical, names the clip's own hash and the
// upload's hash, and carries a signature by this computer's device key.
async function checkUploads(uploads: Upload[], paths: string[]) {
  const publicKey = (await backend.shell.invoke('recorder_public_key')) as string;
  const key = createPublicKey({ key: Buffer.from(publicKey, 'base64'), format: 'der', type: 'spki' });
  const captures = new Set(paths.map(sha256));
  for (const upload of uploads) {
    const manifest = upload.fields.manifest!;
    const members = JSON.parse(manifest) as Record<string, string | number>;
    expect(canonicalText(members)).toBe(manifest);
    expect(members.uploadHash).toBe(upload.file!.sha256);
    expect(captures.has(String(members.captureHash))).toBe(true);
    expect(upload.file!.type).toBe('video/mp4');
    const signature = Buffer.from(upload.fields.signature!, 'base64');
    expect(verify('sha256', Buffer.from(manifest), { key, dsaEncoding: 'ieee-p1363' }, signature)).toBe(true);
  }
}

describe('syncing with the real backend', { timeout: 180_000 }, () => {
  it('sends an artwork of three clips, each accepted with its signature and hashes', async () => {
    const panel = new Panel();
    const { id, paths } = await newArtwork(panel, 'Three clips', 3, 1_760_000_000_000, 'app:codex');
    const before = backend.events.length;
    const reloads = panel.reloads;

    expect(await panel.sync(id, 'Three clips')).toEqual({ status: 'done', sent: paths.map(clipName) });
    // The library was read as the run began and as it ended, not after each
    // clip: each accepted clip was added as the web application lists it.
    expect(panel.reloads - reloads).toBe(2);

    const record = readSyncRecords()[id]!;
    expect(record.status).toBe('done');
    expect(record.title).toBe('Three clips');
    expect(record.takes).toEqual(paths.map(clipName));
    expect(record.counted).toEqual(paths.map(clipName));
    const segments = await segmentsOf(id);
    expect(segments.map((s) => s.source)).toEqual(record.linked!.map((link) => `segment-${link.segmentId}.mp4`));
    expect(panel.added.map((s) => [s.source, s.seconds])).toEqual(segments.map((s) => [s.source, s.seconds]));
    const uploads = await uploadsOf(id);
    expect(uploads).toHaveLength(3);
    await checkUploads(uploads, paths);
    const manifests = uploads.map((u) => JSON.parse(u.fields.manifest!) as Record<string, unknown>);
    expect(manifests.map((m) => [m.aiUse, m.recordedDuration, m.previousHash === undefined])).toEqual([
      ['app:codex', 2, true],
      [undefined, 2, false],
      [undefined, 2, false],
    ]);
    expect(artworkTransfers(id)).toEqual([]);
    // The run began its activity at "read" and ended it; the backend
    // reported reading, the upload copy and the upload on the way.
    expect(panel.activities[0]).toMatchObject({ artworkId: id, phase: 'read', seconds: 6 });
    expect(panel.activities.at(-1)).toBeNull();
    const phases = new Set(backend.events.slice(before).map((e) => (e.payload as { phase: string }).phase));
    expect([...phases].sort()).toEqual(['lapse', 'read', 'up']);
    // Synced again with nothing new: done at once, nothing asked of the
    // backend beyond the takes, the library read once.
    const calls = backend.calls.length;
    const again = panel.reloads;
    expect(await panel.sync(id, 'Three clips')).toEqual({ status: 'done', sent: [] });
    expect(backend.calls.slice(calls).map((c) => c.command)).toEqual(['list_takes']);
    expect(panel.reloads - again).toBe(1);
  });

  it('keeps the clips before a failed third of five, and the retry sends the same signed manifest without a new slot', async () => {
    const panel = new Panel();
    const { id, paths } = await newArtwork(panel, 'Five clips', 5, 1_761_000_000_000);
    const names = paths.map(clipName);
    await server.call('POST', '/__test/overrides', {
      method: 'POST',
      path: `/api/artworks/${id}/segment`,
      after: 2,
      status: 503,
      body: { error: { message: 'The web application is taking a break.' } },
    });
    const slotsBefore = (await requests('POST', SLOT)).length;

    const reloads = panel.reloads;
    const failed = await panel.sync(id, 'Five clips');
    expect(panel.reloads - reloads).toBe(2);
    // The web application's message, as the backend shows it: after its own
    // sentence, a short plain excerpt.
    const shown =
      'This clip could not be uploaded. It stays on this computer. ' +
      'The website said: “The web application is taking a break”.';
    expect(failed).toEqual({ status: 'failed', message: shown });
    const record = readSyncRecords()[id]!;
    expect(record).toMatchObject({ status: 'failed', message: shown, takes: [] });
    expect(record.counted).toEqual(names.slice(0, 2));
    expect(record.linked!.map((l) => l.name)).toEqual(names.slice(0, 2));
    expect((await segmentsOf(id)).length).toBe(2);
    // The third clip's signed manifest waits under its slot, which was closed.
    const deviceId = (backend.calls.find((c) => c.command === 'sign_message')!.args.message as string).match(
      /"deviceId":"([^"]+)"/,
    )![1]!;
    const pending = readTransfer(transferKey(deviceId, id, names[2]!))!;
    expect(pending.segmentId).toBeTruthy();
    expect(await requests('POST', new RegExp(`^/api/recorder/segments/${pending.segmentId}/close$`))).toHaveLength(1);
    expect((await requests('POST', SLOT)).length - slotsBefore).toBe(3);

    const calls = backend.calls.length;
    expect(await panel.sync(id, 'Five clips')).toEqual({ status: 'done', sent: names.slice(2) });
    const retried = backend.calls.slice(calls);
    expect(
      retried.filter((c) => c.command === 'prepare_segment_file').map((c) => clipName(c.args.path as string)),
    ).toEqual(names.slice(2));
    const signed = retried.filter((c) => c.command === 'sign_message').map((c) => c.args.message as string);
    expect(signed).toHaveLength(2);
    expect(signed.some((m) => m.includes(pending.segmentId))).toBe(false);
    expect((await requests('POST', SLOT)).length - slotsBefore).toBe(5);
    const uploads = await uploadsOf(id);
    expect(uploads).toHaveLength(5);
    expect(uploads[2]!.fields).toEqual({ manifest: pending.manifest, signature: pending.signature });
    await checkUploads(uploads, paths);
    expect(readSyncRecords()[id]).toMatchObject({ status: 'done', takes: names.slice(2), counted: names });
    expect(readSyncRecords()[id]!.message).toBeUndefined();
    expect((await segmentsOf(id)).length).toBe(5);
    expect(artworkTransfers(id)).toEqual([]);
  });

  it('counts a clip accepted just before the program closed without sending it again', async () => {
    const panel = new Panel();
    const { id, paths } = await newArtwork(panel, 'Closed early', 2, 1_762_000_000_000);
    const names = paths.map(clipName);
    let closed!: () => void;
    const programClosed = new Promise<void>((resolve) => (closed = resolve));
    backend.onAnswer = (call, ok) => {
      if (call.command !== 'upload_segment' || !ok) return true;
      closed();
      return false;
    };
    panel.queue.queue(id, 'Closed early');
    await programClosed;
    // The next start: a new backend with the same home and storage, the
    // library loaded, the queued record run.
    useBackend(startBackend(home));
    expect(readSyncRecords()[id]).toMatchObject({ status: 'queued', counted: [] });
    expect(artworkTransfers(id).map((t) => t.name)).toEqual([names[0]]);
    expect(await segmentsOf(id)).toHaveLength(1);
    const restarted = new Panel();
    await restarted.reloadLibrary();
    const ended = restarted.nextEnd(id);
    restarted.queue.schedule();
    expect(await ended).toEqual({ status: 'done', sent: [names[1]] });
    const prepared = backend.calls
      .filter((c) => c.command === 'prepare_segment_file')
      .map((c) => clipName(c.args.path as string));
    expect(prepared).toEqual([names[1]]);
    expect(backend.calls.filter((c) => c.command === 'upload_segment')).toHaveLength(1);
    expect(await uploadsOf(id)).toHaveLength(2);
    const record = readSyncRecords()[id]!;
    expect(record).toMatchObject({ status: 'done', counted: names });
    expect(record.linked!.map((l) => l.name).sort()).toEqual([...names].sort());
    expect(await segmentsOf(id)).toHaveLength(2);
  });

  it('syncs two queued artworks in the order they were queued, one at a time', async () => {
    const panel = new Panel();
    const first = await newArtwork(panel, 'First', 1, 1_763_000_000_000);
    const second = await newArtwork(panel, 'Second', 1, 1_763_100_000_000);
    const seen: (string | null)[] = [null];
    panel.queue.subscribe(() => {
      const id = panel.queue.snapshot().current?.artworkId ?? null;
      if (seen.at(-1) !== id) seen.push(id);
    });
    const done = Promise.all([panel.nextEnd(first.id), panel.nextEnd(second.id)]);
    panel.queue.queue(first.id, 'First');
    panel.queue.queue(second.id, 'Second');
    expect([...panel.queue.syncing()].sort()).toEqual([first.id, second.id].sort());
    expect(readSyncRecords()[second.id]?.status).toBe('queued');
    await done;
    expect(seen).toEqual([null, first.id, null, second.id, null]);
    expect(panel.endings.map((e) => e.artworkId)).toEqual([first.id, second.id]);
    const order = ((await server.call('GET', '/__test/uploads')).json.data as Upload[])
      .map((u) => u.path)
      .filter((p) => p.includes(first.id) || p.includes(second.id));
    expect(order).toEqual([`/api/artworks/${first.id}/segment`, `/api/artworks/${second.id}/segment`]);
    expect(panel.queue.syncing().size).toBe(0);
  });
});
