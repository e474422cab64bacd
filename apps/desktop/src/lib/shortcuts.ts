// Keyboard shortcuts: the command modifier of the platform and a hook that runs a handler on one
// key. Ctrl is the command key on Linux (the Super key belongs to the desktop) and on Windows.
import { useEffect, useRef } from "preact/compat";
import { shell } from "../bridge/contract";

export function commandModifier(platform: string): "ctrlKey" | "metaKey" {
  return platform === "linux" || platform === "windows" ? "ctrlKey" : "metaKey";
}

/** Whether a key press is `key` (not an auto-repeat), with the command modifier when required. */
export function matchesShortcut(
  event: KeyboardEvent,
  key: string,
  requireMeta: boolean,
  platform: string,
): boolean {
  if (event.key !== key || event.repeat) return false;
  return !requireMeta || event[commandModifier(platform)];
}

export interface ShortcutOptions {
  enabled?: boolean;
  requireMeta?: boolean;
}

export function useShortcut(
  key: string,
  handler: (event: KeyboardEvent) => void,
  { enabled = true, requireMeta = false }: ShortcutOptions = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    const platform = shell().platform;
    const onKeyDown = (event: KeyboardEvent) => {
      if (matchesShortcut(event, key, requireMeta, platform)) latest.current(event);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [key, enabled, requireMeta]);
}
