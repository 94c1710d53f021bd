// The panel's hold on the sync queue: its records and current run as React
// state, and the scheduler asked again whenever the session changes.

import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { SyncQueue, type SyncHost } from './queue';

// The queue runs only with a session whose library has loaded: a run reads
// the artwork's uploaded segments to count clips an earlier run sent.
export function useSync(host: Omit<SyncHost, 'signedIn'> & { session: unknown }) {
  const live = useRef(host);
  live.current = host;
  const queue = useMemo(
    () =>
      new SyncQueue({
        signedIn: () => live.current.session !== null && live.current.session !== undefined,
        updating: () => live.current.updating(),
        artwork: (id) => live.current.artwork(id),
        replaceTakes: (id, takes) => live.current.replaceTakes(id, takes),
        setActivity: (activity) => live.current.setActivity(activity),
        token: () => live.current.token(),
        reloadLibrary: () => live.current.reloadLibrary(),
        ended: (id, outcome) => live.current.ended?.(id, outcome),
      }),
    [],
  );
  const state = useSyncExternalStore(queue.subscribe, queue.snapshot);
  const signedIn = host.session !== null && host.session !== undefined;
  useEffect(() => {
    if (signedIn) queue.schedule();
  }, [signedIn, queue]);
  const syncing = useMemo(() => {
    void state;
    return queue.syncing() as ReadonlySet<string>;
  }, [queue, state]);
  const enqueue = useCallback((id: string, title: string) => queue.queue(id, title), [queue]);
  return { records: state.records, current: state.current, syncing, queue: enqueue };
}
