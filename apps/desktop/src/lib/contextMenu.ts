// The page's context menu: the webview's own is replaced by a native pop-up with one item, "Copy",
// which copies the trimmed selection, or the clicked element's visible text when nothing (or only
// blank space) is selected.
import type { NemloShell } from "../bridge/contract";

export function textToCopy(selection: string, target: EventTarget | null): string {
  const selected = selection.trim();
  if (selected !== "") return selected;
  if (!(target instanceof HTMLElement)) return "";
  // innerText is the visible text; textContent stands in where layout is unknown.
  return target.innerText ?? target.textContent ?? "";
}

async function writeClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A clipboard the webview refuses leaves nothing to do.
  }
}

/** Installs the handler on the document; returns its removal. */
export function installContextMenu(host: NemloShell, copyLabel: () => string): () => void {
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const text = textToCopy(window.getSelection()?.toString() ?? "", event.target);
    host.menu
      .popup([{ id: "copy", label: copyLabel() }])
      .then((chosen) => (chosen === "copy" ? writeClipboard(text) : undefined))
      .catch(() => undefined);
  };
  document.addEventListener("contextmenu", onContextMenu);
  return () => document.removeEventListener("contextmenu", onContextMenu);
}

/** Lets a press inside an element marked `data-drag-region` move the window, and a double click
 *  there maximise it or give back its size, except on controls. */
export function installDragRegions(host: NemloShell): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest("[data-drag-region]")) return;
    if (event.target.closest("a, button, input, textarea, select, label, [role=button]")) return;
    if (event.detail === 2) host.window.toggleMaximize();
    else host.window.startDragging();
  };
  document.addEventListener("mousedown", onMouseDown);
  return () => document.removeEventListener("mousedown", onMouseDown);
}
