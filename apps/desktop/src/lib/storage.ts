// Local storage that never throws: a webview without storage, or one that refuses a write, leaves
// the interface working on its in-memory values.

export function readItem(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeItem(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or disabled: the value stays in memory for this page's life.
  }
}

export function removeItem(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing to remove from storage that cannot be reached.
  }
}

export function hasItem(key: string): boolean {
  return readItem(key) !== null;
}
