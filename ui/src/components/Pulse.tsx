// One shared pulse for everything that pulses (the recording dot, a clip
// being sent): a class that changes on every beat of the page while
// something pulses. A CSS animation, even one in steps, has the web view
// redraw the page on every frame for as long as it runs.

import { useSyncExternalStore } from 'react';
import { onBeat } from '../state/beat';

let dim = false;
let stopBeat: (() => void) | undefined;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  stopBeat ??= onBeat(() => {
    dim = !dim;
    for (const each of [...listeners]) each();
  });
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) {
      stopBeat?.();
      stopBeat = undefined;
      dim = false;
    }
  };
}

const readDim = () => dim;

// Whether a pulsing mark is in its dim half now; false while off.
function useDim(): boolean {
  return useSyncExternalStore(subscribe, readDim);
}

// The class of a mark that pulses.
export function usePulseClass(base: string): string {
  return useDim() ? `${base} is-dim` : base;
}

// The recording dot, pulsing.
export function PulseDot() {
  return <span className={usePulseClass('dot dot-pulse')} />;
}
