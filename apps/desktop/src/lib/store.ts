// A small observable value: the settings store, the dictionary status and the remembered card.
// Views read one through `useStore`, which re-renders them on every `set`.
import { useSyncExternalStore } from "preact/compat";

export interface Store<T> {
  get(): T;
  /** Replaces the value and calls every subscriber, even when the value is the same. */
  set(value: T): void;
  /** Adds a subscriber; returns its removal. */
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}
