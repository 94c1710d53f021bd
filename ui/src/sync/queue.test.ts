import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../tests/support/storage';
import { nextQueued, SyncQueue, type SyncHost } from './queue';
import { readSyncRecords } from './records';
import type { RunOutcome } from './run';

afterEach(() => vi.unstubAllGlobals());

// A host whose artworks have no clips: every run ends at once, failed.
function host(overrides: Partial<SyncHost> = {}) {
  const ended: string[] = [];
  const calls: string[] = [];
  const value: SyncHost = {
    signedIn: () => true,
    updating: () => false,
    artwork: () => undefined,
    replaceTakes: () => {},
    setActivity: () => {},
    token: async () => 'token',
    reloadLibrary: async () => {},
    listTakes: async (id) => {
      calls.push(id);
      return [];
    },
    ended: (id: string, _outcome: RunOutcome) => void ended.push(id),
    ...overrides,
  };
  return { value, ended, calls };
}

describe('the sync queue', () => {
  it('picks the first queued artwork in the order artworks were first added', () => {
    expect(nextQueued({ a: { status: 'done' }, b: { status: 'queued' }, c: { status: 'queued' } })).toBe('b');
    expect(nextQueued({ a: { status: 'failed' } })).toBeNull();
  });

  it('keeps queued records across a restart and runs them once signed in, one at a time', async () => {
    vi.stubGlobal('window', {
      localStorage: memoryStorage({
        'brivon-recorder-uploads': JSON.stringify({
          x: { status: 'queued', title: 'X' },
          y: { status: 'queued', title: 'Y' },
        }),
      }),
    });
    let signedIn = false;
    const { value, ended, calls } = host({ signedIn: () => signedIn });
    const queue = new SyncQueue(value);
    queue.schedule();
    expect(calls).toEqual([]);
    signedIn = true;
    queue.schedule();
    queue.schedule();
    await vi.waitFor(() => expect(ended).toEqual(['x', 'y']));
    expect(calls).toEqual(['x', 'y']);
    expect(readSyncRecords().x).toMatchObject({
      status: 'failed',
      message: 'Record a clip before finishing.',
      title: 'X',
    });
  });

  it('ignores queueing and running while the updater is busy', async () => {
    vi.stubGlobal('window', {
      localStorage: memoryStorage({
        'brivon-recorder-uploads': JSON.stringify({ a: { status: 'queued', title: 'A' } }),
      }),
    });
    let updating = true;
    const { value, calls, ended } = host({ updating: () => updating });
    const queue = new SyncQueue(value);
    queue.queue('b', 'B');
    queue.schedule();
    await queue.idle();
    expect(calls).toEqual([]);
    expect(Object.keys(readSyncRecords())).toEqual(['a']);
    expect(readSyncRecords().a?.status).toBe('queued');
    updating = false;
    queue.schedule();
    await vi.waitFor(() => expect(ended).toEqual(['a']));
  });

  it('keeps each account to its own records; a record from before accounts were told apart goes to the library that names it', async () => {
    vi.stubGlobal('window', {
      localStorage: memoryStorage({
        'brivon-recorder-uploads': JSON.stringify({
          theirs: { status: 'queued', title: 'Theirs', owner: 'other' },
          failedTheirs: { status: 'failed', title: 'Failed theirs', message: 'Busy.', owner: 'other' },
          old: { status: 'failed', title: 'Old', message: 'Busy.' },
          mine: { status: 'queued', title: 'Mine', owner: 'me' },
        }),
      }),
    });
    let owner: string | null = 'me';
    const { value, ended, calls } = host({ owner: () => owner });
    const queue = new SyncQueue(value);
    expect([...queue.syncing()]).toEqual(['mine']);
    const records = readSyncRecords();
    expect(Object.keys(records).filter((id) => queue.mine(records[id]))).toEqual(['mine']);

    // Only the signed-in account's queued artworks run, under its session.
    queue.schedule();
    await vi.waitFor(() => expect(ended).toEqual(['mine']));
    await queue.idle();
    expect(calls).toEqual(['mine']);

    // The old record is this account's once its library names the artwork;
    // another account's record never is.
    queue.adopt(['old', 'theirs']);
    expect(readSyncRecords().old).toMatchObject({ owner: 'me', status: 'failed', message: 'Busy.' });
    expect(readSyncRecords().theirs?.owner).toBe('other');

    // A new queueing is stamped with its account, and runs.
    queue.queue('fresh', 'Fresh');
    expect(readSyncRecords().fresh?.owner).toBe('me');
    await vi.waitFor(() => expect(ended).toEqual(['mine', 'fresh']));
    await queue.idle();

    // The other account signs in: its records are its own again, and run.
    owner = 'other';
    queue.refresh();
    expect(queue.get().current?.artworkId).toBe('theirs');
    await vi.waitFor(() => expect(ended).toEqual(['mine', 'fresh', 'theirs']));
    expect(calls).toEqual(['mine', 'fresh', 'theirs']);

    // Signed out, nothing is anybody's.
    owner = null;
    queue.refresh();
    expect(queue.mine(readSyncRecords().fresh)).toBe(false);
  });
});
