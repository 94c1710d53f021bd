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
});
