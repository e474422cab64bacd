// The review's plain-key shortcuts. A key counts only when it is not an auto-repeat, not part of
// an input method's composition (a learner typing Japanese must never submit half a word), and
// not typed into an editable element other than the view's own answer field.
import { useEffect, useRef, type MutableRef } from "preact/hooks";

const nonTextInputs = new Set(["button", "checkbox", "color", "file", "radio", "range", "reset", "submit"]);

export function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) {
    return true;
  }
  return target instanceof HTMLInputElement && !nonTextInputs.has(target.type);
}

export function isComposing(event: KeyboardEvent): boolean {
  // 229 is what engines report for a key the input method took, even just after it committed.
  return event.isComposing || event.keyCode === 229;
}

/** Enter on a button or link activates that control; the view's own Enter must not act as well. */
function activatesControl(event: KeyboardEvent): boolean {
  return (
    event.key === "Enter" &&
    event.target instanceof Element &&
    event.target.closest("button, a[href], [role=button], [role=switch]") !== null
  );
}

export function acceptsKey(event: KeyboardEvent, ownField: HTMLElement | null): boolean {
  if (event.repeat || isComposing(event) || activatesControl(event)) return false;
  return !isEditable(event.target) || event.target === ownField;
}

export interface ReviewKeyOptions {
  enabled?: boolean;
  field?: MutableRef<HTMLElement | null>;
}

/** Calls `handler` for each accepted press of one of `keys` while `enabled`. */
export function useReviewKey(
  keys: string | readonly string[],
  handler: (event: KeyboardEvent) => void,
  { enabled = true, field }: ReviewKeyOptions = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  const wanted = typeof keys === "string" ? keys : keys.join("\u0000");
  useEffect(() => {
    if (!enabled) return;
    const names = wanted.split("\u0000");
    const onKeyDown = (event: KeyboardEvent) => {
      if (!names.includes(event.key) || !acceptsKey(event, field?.current ?? null)) return;
      latest.current(event);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [wanted, enabled, field]);
}
