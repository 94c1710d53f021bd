// Subscriptions to backend events. Registration with the shell completes
// later; an unsubscribe that comes first waits for it and then removes it.

import { shell } from './bridge';

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const bridge = shell();
  if (!bridge) return () => {};
  let cancelled = false;
  const registered = bridge.listen(event, (message) => {
    if (!cancelled) handler(message.payload as T);
  });
  return () => {
    cancelled = true;
    registered.then((stop) => stop()).catch(() => {});
  };
}
