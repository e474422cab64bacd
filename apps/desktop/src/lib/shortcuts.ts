// Keyboard shortcuts: the command modifier of the platform and a hook that runs a handler on one
// key. Ctrl is the command key on Linux (the Super key belongs to the desktop) and on Windows.
import { useEffect, useRef } from "preact/compat";
import { shell } from "../bridge/contract";

export function commandModifier(platform: string): "ctrlKey" | "metaKey" {
  return platform === "linux" || platform === "windows" ? "ctrlKey" : "metaKey";
}

/** The label of command+`key` as the user presses it on this platform. */
export function shortcutLabel(key: string, platform: string): string {
  if (commandModifier(platform) === "ctrlKey") return `Ctrl+${key}`;
  return `⌘${key}`;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"].includes(target.type);
}

/** Whether a key press is `key` (not an auto-repeat, not part of an input-method composition),
 *  with the command modifier when required. A plain key typed into an editable field is the
 *  field's, unless `inEditable` says otherwise. */
export function matchesShortcut(
  event: KeyboardEvent,
  key: string,
  requireMeta: boolean,
  platform: string,
  inEditable = false,
): boolean {
  if (event.key !== key || event.repeat || event.isComposing || event.keyCode === 229) return false;
  if (requireMeta) return event[commandModifier(platform)];
  return inEditable || !isEditable(event.target);
}

export interface ShortcutOptions {
  enabled?: boolean;
  requireMeta?: boolean;
  /** Lets a plain key act while the focus is in an editable field. */
  inEditable?: boolean;
}

export function useShortcut(
  key: string,
  handler: (event: KeyboardEvent) => void,
  { enabled = true, requireMeta = false, inEditable = false }: ShortcutOptions = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    const platform = shell().platform;
    const onKeyDown = (event: KeyboardEvent) => {
      if (matchesShortcut(event, key, requireMeta, platform, inEditable)) latest.current(event);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [key, enabled, requireMeta, inEditable]);
}
