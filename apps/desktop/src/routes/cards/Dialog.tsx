// A modal dialog on the browser's own <dialog>: it traps the focus, closes on Escape and sits in
// the top layer, above any other dialog that opened it. Open state belongs to the caller.
import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef } from "preact/compat";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: string;
  children: ComponentChildren;
  /** Marks the dialog for tests and styles. */
  name: string;
}

export function Dialog(props: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const descriptionId = useId();
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (props.open && !dialog.open) dialog.showModal();
    if (!props.open && dialog.open) dialog.close();
  }, [props.open]);
  return (
    <dialog
      ref={ref}
      data-dialog={props.name}
      aria-labelledby={titleId}
      aria-describedby={props.description ? descriptionId : undefined}
      onCancel={(event) => {
        event.preventDefault();
        props.onClose();
      }}
      // Keys pressed in a dialog belong to it, not to the screen behind it.
      onKeyDown={(event) => event.stopPropagation()}
      class="m-auto w-[min(26rem,calc(100vw-2rem))] rounded-xl border border-border bg-popover p-5 text-popover-foreground shadow-2xl backdrop:bg-black/40"
    >
      {props.open && (
        <>
          <h2 id={titleId} class="text-base font-semibold">
            {props.title}
          </h2>
          {props.description && (
            <p id={descriptionId} class="mt-2 text-sm text-muted-foreground">
              {props.description}
            </p>
          )}
          {props.children}
        </>
      )}
    </dialog>
  );
}

export const buttonClass = {
  base: "inline-flex items-center justify-center gap-2 rounded-md text-sm font-medium transition-[color,background-color,border-color] focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:pointer-events-none disabled:opacity-50",
  primary: "h-9 bg-primary px-4 text-primary-foreground shadow-sm hover:brightness-110",
  secondary: "h-9 bg-secondary px-4 text-secondary-foreground hover:bg-surface-3",
  outline: "h-9 border border-border-strong bg-background px-4 hover:bg-accent",
  destructive:
    "h-9 bg-destructive px-4 text-destructive-foreground hover:bg-destructive/90 dark:bg-destructive/80 dark:hover:bg-destructive/70",
  ghostIcon: "size-8 text-icon hover:bg-accent hover:text-icon-active",
};

export function button(...kinds: (keyof typeof buttonClass)[]): string {
  return [buttonClass.base, ...kinds.map((kind) => buttonClass[kind])].join(" ");
}
