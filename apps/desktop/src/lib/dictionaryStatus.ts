// The last dictionary-sync status the program reported. Until the first real status arrives it
// says "provisioned and idle", so nothing is offered too early.
import { api } from "./api";
import type { DictionarySyncStatus } from "./records";
import { createStore } from "./store";

export const initialDictionaryStatus: DictionarySyncStatus = {
  provisioned: true,
  phase: "idle",
  downloaded_mb: null,
  total_mb: null,
  error: null,
};

export const dictionaryStatusStore = createStore<DictionarySyncStatus>(initialDictionaryStatus);

let eventArrived = false;

/** Stores a status from the event; returns whether it turned `provisioned` from false to true. */
export function receiveStatusEvent(status: DictionarySyncStatus): boolean {
  eventArrived = true;
  const before = dictionaryStatusStore.get();
  dictionaryStatusStore.set(status);
  return !before.provisioned && status.provisioned;
}

/** Reads the status at start; an event that arrived meanwhile wins over the reply. */
export async function readStatusAtStart(): Promise<void> {
  try {
    const status = await api.getDictionarySyncStatus();
    if (!eventArrived) dictionaryStatusStore.set(status);
  } catch {
    // The next status event brings the state.
  }
}

/** For tests: forget that an event arrived. */
export function resetDictionaryStatus(): void {
  eventArrived = false;
  dictionaryStatusStore.set(initialDictionaryStatus);
}
