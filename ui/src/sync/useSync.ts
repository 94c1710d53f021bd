// The sync queue of the panel: the stored records, queueing, the scheduler
// that runs the first queued artwork whenever nothing runs, and the current
// run. One run at a time; queued records outlive the program and run as
// soon as there is a session.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Artwork } from '../account/api';
import { accessToken, type Session } from '../account/auth';
import type { Activity } from '../panel/rules';
import { listTakes } from '../shell/commands';
import type { TakeEntry } from '../shell/types';
import { changeSyncRecord, readSyncRecords, type RecordChange, type SyncRecords } from './records';
import { runSync, type RunStep } from './run';

export interface CurrentRun {
  artworkId: string;
  step: RunStep;
}

export interface SyncPanel {
  session: Session | null;
  // What the run reads at the moment it needs it.
  sessionNow(): Session | null;
  artworkNow(id: string): Artwork | undefined;
  replaceTakes(id: string, takes: TakeEntry[]): void;
  setActivity(activity: Activity | null): void;
  reloadLibrary(): Promise<void>;
  // True while the updater downloads, installs or restarts.
  updating?(): boolean;
}

// The first queued artwork, in the order artworks were first added.
export function nextQueued(records: SyncRecords): string | null {
  for (const [id, record] of Object.entries(records)) if (record?.status === 'queued') return id;
  return null;
}

export function useSync(panel: SyncPanel) {
  const [records, setRecords] = useState<SyncRecords>(readSyncRecords);
  const [current, setCurrentState] = useState<CurrentRun | null>(null);
  const underWay = useRef(false);
  const live = useRef(panel);
  live.current = panel;

  const change = useCallback((id: string, what: RecordChange) => {
    const next = changeSyncRecord(id, what);
    setRecords(next);
    return next;
  }, []);

  const queue = useCallback(
    (artworkId: string, title: string) => {
      if (live.current.updating?.()) return;
      change(artworkId, { status: 'queued', title });
    },
    [change],
  );

  const run = useCallback(
    async (artworkId: string) => {
      if (underWay.current || live.current.updating?.()) return;
      underWay.current = true;
      setCurrentState({ artworkId, step: 'building' });
      try {
        await runSync(artworkId, {
          artwork: (id) => live.current.artworkNow(id),
          record: (id) => readSyncRecords()[id],
          change,
          listTakes: (id) => listTakes(id),
          replaceTakes: (id, takes) => live.current.replaceTakes(id, takes),
          step: (id, step) => setCurrentState({ artworkId: id, step }),
          beginActivity: (activity) => live.current.setActivity(activity),
          token: () => accessToken(live.current.sessionNow()),
          reloadLibrary: () => live.current.reloadLibrary(),
        });
      } finally {
        live.current.setActivity(null);
        underWay.current = false;
        setCurrentState(null);
      }
    },
    [change],
  );

  // The scheduler: whenever the records, the current run or the session
  // change.
  const signedIn = panel.session !== null;
  useEffect(() => {
    if (!signedIn || current || underWay.current) return;
    const id = nextQueued(records);
    if (id) void run(id);
  }, [records, current, signedIn, run]);

  const syncing = useMemo(() => {
    const ids = new Set(Object.entries(records).filter(([, record]) => record?.status === 'queued').map(([id]) => id));
    if (current) ids.add(current.artworkId);
    return ids as ReadonlySet<string>;
  }, [records, current]);

  return { records, current, syncing, queue };
}
