// Subscriptions to backend events, typed by the contract. Registration with
// the shell completes later; an unsubscribe that comes first waits for it
// and then removes it. Payloads come from outside the page: handlers still
// check what they read.

import { shell } from './bridge';
import type { EventName, Events } from './contract';

export function listen<K extends EventName>(event: K, handler: (payload: Events[K]) => void): () => void {
  const bridge = shell();
  if (!bridge) return () => {};
  let cancelled = false;
  const registered = bridge.listen(event, (message) => {
    if (!cancelled) handler(message.payload as Events[K]);
  });
  return () => {
    cancelled = true;
    registered.then((stop) => stop()).catch(() => {});
  };
}
