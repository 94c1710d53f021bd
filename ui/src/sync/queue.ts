// The sync queue: the stored records, queueing, and the scheduler that runs
// the first queued artwork whenever nothing runs. One run at a time; queued
// records outlive the program and run as soon as there is a session.

import type { Artwork, Segment } from '../account/api';
import type { Activity } from '../recording/activity';
import { listTakes } from '../shell/commands';
import type { TakeEntry } from '../shell/contract';
import { changeSyncRecord, readSyncRecords, type RecordChange, type SyncRecord, type SyncRecords } from './records';
import { runSync, type RunContext, type RunOutcome, type RunStep } from './run';

export interface CurrentRun {
  artworkId: string;
  step: RunStep;
}

// What the queue needs from the panel around it, read at the moment it is
// needed.
export interface SyncHost {
  signedIn(): boolean;
  // True while the updater downloads, installs or restarts.
  updating(): boolean;
  artwork(id: string): Artwork | undefined;
  replaceTakes(id: string, takes: TakeEntry[]): void;
  setActivity(activity: Activity | null): void;
  token(): Promise<string>;
  // Reads the library anew: twice a run, as it begins and as it ends.
  reloadLibrary(): Promise<void>;
  // Shows a segment the web application has just accepted until the
  // library is read again.
  addSegment?(artworkId: string, segment: Segment): void;
  listTakes?(id: string): Promise<TakeEntry[]>;
  // Told when a run ends, for the tray's notes and for tests.
  ended?(artworkId: string, outcome: RunOutcome): void;
  // The signed-in account's user id, when records are kept per account:
  // only its own records are run, counted as syncing and offered again.
  owner?(): string | null;
}

export interface SyncState {
  records: SyncRecords;
  current: CurrentRun | null;
  // The artworks being synced now or waiting to be.
  syncing: ReadonlySet<string>;
}

type Mine = (record: SyncRecord | undefined) => boolean;
const everyRecord: Mine = () => true;

// The first queued artwork, in the order artworks were first added.
export function nextQueued(records: SyncRecords, mine: Mine = everyRecord): string | null {
  for (const [id, record] of Object.entries(records)) if (record?.status === 'queued' && mine(record)) return id;
  return null;
}

function syncingOf(records: SyncRecords, current: CurrentRun | null, mine: Mine): ReadonlySet<string> {
  const ids = new Set(
    Object.entries(records)
      .filter(([, record]) => record?.status === 'queued' && mine(record))
      .map(([id]) => id),
  );
  if (current) ids.add(current.artworkId);
  return ids;
}

export class SyncQueue {
  private state: SyncState;
  private underWay = false;
  private readonly listeners = new Set<() => void>();
  private running: Promise<void> = Promise.resolve();

  // Whether a record is the signed-in account's.
  mine: Mine = (record) => {
    if (!this.host.owner) return true;
    const owner = this.host.owner();
    return owner !== null && record?.owner === owner;
  };

  constructor(private readonly host: SyncHost) {
    const records = readSyncRecords();
    this.state = { records, current: null, syncing: syncingOf(records, null, this.mine) };
  }

  snapshot = (): SyncState => this.state;
  get = this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The run under way, settled once it ends (resolved at once when none).
  idle(): Promise<void> {
    return this.running;
  }

  private set(next: Partial<Omit<SyncState, 'syncing'>>) {
    const state = { ...this.state, ...next };
    const syncing = syncingOf(state.records, state.current, this.mine);
    const same = syncing.size === this.state.syncing.size && [...syncing].every((id) => this.state.syncing.has(id));
    this.state = { ...state, syncing: same ? this.state.syncing : syncing };
    for (const listener of this.listeners) listener();
    this.schedule();
  }

  private change = (id: string, what: RecordChange): SyncRecords => {
    const records = changeSyncRecord(id, what);
    this.set({ records });
    return records;
  };

  // The artworks being synced now or waiting to be.
  syncing(): ReadonlySet<string> {
    return this.state.syncing;
  }

  queue(artworkId: string, title: string): void {
    if (this.host.updating()) return;
    const owner = this.host.owner?.() ?? undefined;
    this.change(artworkId, owner ? { status: 'queued', title, owner } : { status: 'queued', title });
  }

  // Records kept before accounts were told apart belong to the account
  // whose library names their artworks.
  adopt(artworkIds: readonly string[]): void {
    const owner = this.host.owner?.();
    if (!owner) return;
    for (const id of artworkIds) {
      const record = this.state.records[id];
      if (record && !record.owner) this.change(id, { owner });
    }
  }

  // Works out again what is the signed-in account's, after a change of
  // account.
  refresh(): void {
    this.set({});
  }

  // Runs the first queued artwork when there is a session and nothing runs.
  schedule(): void {
    if (!this.host.signedIn() || this.state.current || this.underWay) return;
    const id = nextQueued(this.state.records, this.mine);
    if (id) this.running = this.run(id);
  }

  private async run(artworkId: string): Promise<void> {
    if (this.underWay || this.host.updating()) return;
    this.underWay = true;
    const host = this.host;
    const context: RunContext = {
      artwork: (id) => host.artwork(id),
      record: (id) => readSyncRecords()[id],
      change: this.change,
      listTakes: (id) => (host.listTakes ?? listTakes)(id),
      replaceTakes: (id, takes) => host.replaceTakes(id, takes),
      step: (id, step) => this.set({ current: { artworkId: id, step } }),
      beginActivity: (activity) => host.setActivity(activity),
      token: () => host.token(),
      reloadLibrary: () => host.reloadLibrary(),
      addSegment: (id, segment) => host.addSegment?.(id, segment),
    };
    let outcome: RunOutcome = { status: 'failed', message: '' };
    try {
      outcome = await runSync(artworkId, context);
    } finally {
      host.setActivity(null);
      this.underWay = false;
      this.set({ current: null });
      host.ended?.(artworkId, outcome);
    }
  }
}
