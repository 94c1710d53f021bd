// The page's one beat, once a second. Everything on the page that changes by
// itself (the recording clock, a pulsing mark, the live picture, the
// activity gauge) changes on it, so that the web view draws the page once a
// second instead of once for each of them at its own moment: drawn without
// a GPU, every redraw costs about the same however little changed.

export const BEAT_MS = 1000;
// How long a beat waits for what is being made ready for it.
export const READY_LIMIT_MS = 300;

interface Entry {
  listener: () => void;
  // Made ready before each beat (the live picture fetched and decoded), so
  // that what it brings changes on the beat too.
  prepare?: () => Promise<void>;
}

const entries = new Set<Entry>();
let timer: ReturnType<typeof setInterval> | undefined;
let beating = false;

async function beat() {
  if (beating) return;
  beating = true;
  try {
    const preparing = [...entries].flatMap((entry) => (entry.prepare ? [entry.prepare().catch(() => {})] : []));
    if (preparing.length > 0) {
      let limit: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        Promise.all(preparing),
        new Promise((done) => {
          limit = setTimeout(done, READY_LIMIT_MS);
        }),
      ]);
      clearTimeout(limit);
    }
    for (const entry of [...entries]) if (entries.has(entry)) entry.listener();
  } finally {
    beating = false;
  }
}

// Calls the listener on every beat until the returned function is called,
// after prepare (when given) settled or the beat stopped waiting for it.
// The beat runs only while something listens.
export function onBeat(listener: () => void, prepare?: () => Promise<void>): () => void {
  const entry: Entry = { listener, prepare };
  entries.add(entry);
  timer ??= setInterval(() => void beat(), BEAT_MS);
  return () => {
    entries.delete(entry);
    if (entries.size === 0 && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
}
