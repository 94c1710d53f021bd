// A small store: one immutable state object, changed only through set, and
// read by components through selectors, so that each re-renders only when
// what it reads changes.

import { useCallback, useRef, useSyncExternalStore } from 'react';

export interface Readable<S> {
  get: () => S;
  subscribe: (listener: () => void) => () => void;
}

export interface State<S> extends Readable<S> {
  set: (change: Partial<S> | ((state: S) => Partial<S>)) => void;
}

export function createState<S extends object>(initial: S): State<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    set(change) {
      const patch = typeof change === 'function' ? change(state) : change;
      let changed = false;
      for (const key of Object.keys(patch) as (keyof S)[]) {
        if (!Object.is(state[key], patch[key])) {
          changed = true;
          break;
        }
      }
      if (!changed) return;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
  };
}

// Calls back with the selected value whenever it changes (not at once).
export function watch<S, T>(
  store: Readable<S>,
  select: (state: S) => T,
  changed: (value: T, before: T) => void,
  equal: (a: T, b: T) => boolean = Object.is,
): () => void {
  let last = select(store.get());
  return store.subscribe(() => {
    const next = select(store.get());
    if (equal(next, last)) return;
    const before = last;
    last = next;
    changed(next, before);
  });
}

// Shallow equality of arrays and plain objects, for selectors that build
// one of them anew on every call.
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (const key of keysA) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    if (!Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

// The selected part of one or more stores' state. The selection is worked
// out again only when a store changes, and the component re-renders only
// when it differs (by equal) from the last one.
export function useSelect<T>(
  stores: readonly Readable<unknown>[],
  select: () => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const last = useRef<{ value: T } | null>(null);
  const selectRef = useRef(select);
  selectRef.current = select;
  // The stores of a call site are fixed for its life.
  const fixed = useRef(stores);
  const subscribe = useCallback((listener: () => void) => {
    const stops = fixed.current.map((store) => store.subscribe(listener));
    return () => stops.forEach((stop) => stop());
  }, []);
  const snapshot = () => {
    const next = selectRef.current();
    if (last.current && equal(last.current.value, next)) return last.current.value;
    last.current = { value: next };
    return next;
  };
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

// One store's selected state.
export function useStore<S, T>(store: Readable<S>, select: (state: S) => T, equal?: (a: T, b: T) => boolean): T {
  return useSelect([store], () => select(store.get()), equal);
}

// Runs effect with the selected value now and again whenever it changes,
// ending the run before each new one and when stopped: useEffect for
// stores.
export function effect<T>(
  stores: readonly Readable<unknown>[],
  select: () => T,
  run: (value: T) => (() => void) | void,
  equal: (a: T, b: T) => boolean = Object.is,
): () => void {
  let value = select();
  let cleanup = run(value);
  const stops = stores.map((store) =>
    store.subscribe(() => {
      const next = select();
      if (equal(next, value)) return;
      value = next;
      cleanup?.();
      cleanup = run(value);
    }),
  );
  return () => {
    stops.forEach((stop) => stop());
    cleanup?.();
    cleanup = undefined;
  };
}

// A poll: calls step, then again after the delay it answers, until stopped.
export function poll(step: (live: () => boolean) => Promise<number>): () => void {
  let live = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = async () => {
    const delay = await step(() => live);
    if (live) timer = setTimeout(() => void next(), delay);
  };
  void next();
  return () => {
    live = false;
    clearTimeout(timer);
  };
}
