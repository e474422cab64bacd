// The small styled controls the screens share: buttons, a switch, a modal dialog over the native
// dialog element (it takes the focus when it opens and gives it back when it closes), tooltips,
// key caps and alerts.
import { cloneElement, type ComponentChildren, type JSX, type Ref, type VNode } from "preact";
import { forwardRef, useEffect, useId, useRef } from "preact/compat";
import { useMessages } from "../i18n/messages";
import { CloseIcon } from "./icons";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "outline" | "link" | "destructive";

const variants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-primary-foreground hover:brightness-110 shadow-sm",
  secondary: "bg-secondary text-secondary-foreground hover:bg-surface-3",
  ghost: "text-foreground hover:bg-accent",
  outline: "border border-border-strong bg-background text-foreground hover:bg-accent",
  link: "text-link underline-offset-4 hover:underline px-0",
  destructive: "bg-destructive text-destructive-foreground hover:brightness-110",
};

type ButtonProps = JSX.HTMLAttributes<HTMLButtonElement> & {
  variant?: ButtonVariant;
  size?: "sm" | "md" | "icon";
  disabled?: boolean;
  type?: "button" | "submit";
};

const sizes = { sm: "h-7 px-2.5 text-xs", md: "h-9 px-4 text-sm", icon: "h-7 w-7 justify-center" };

export const Button = forwardRef(function Button(
  { variant = "secondary", size = "md", class: extra, type = "button", ...rest }: ButtonProps,
  ref: Ref<HTMLButtonElement>,
) {
  return (
    <button
      ref={ref}
      type={type}
      class={`inline-flex items-center gap-1.5 whitespace-nowrap rounded-md font-medium transition-colors select-none disabled:pointer-events-none disabled:opacity-45 ${variants[variant]} ${sizes[size]} ${extra ?? ""}`}
      {...rest}
    />
  );
});

/** A switch: a button with role "switch" whose aria-checked is the state. */
export function Switch(props: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  name?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      aria-labelledby={props.labelledBy}
      aria-describedby={props.describedBy}
      data-name={props.name}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
      class={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
        props.checked ? "bg-primary" : "bg-surface-3"
      }`}
    >
      <span
        class={`inline-block h-4 w-4 rounded-full bg-white shadow transition-transform ${
          props.checked ? "translate-x-4.5" : "translate-x-0.5"
        }`}
      />
    </button>
  );
}

/** A tooltip for one control, shown while the pointer is over it or it has the keyboard focus;
 *  the text is also the control's description for assistive technology. Plain CSS, so that no
 *  positioning library enters the page. */
export function Tip(props: { text: ComponentChildren; children: VNode; side?: "top" | "bottom" | "right" }) {
  const id = useId();
  const side = {
    bottom: "top-full left-1/2 mt-1.5 -translate-x-1/2",
    top: "bottom-full left-1/2 mb-1.5 -translate-x-1/2",
    right: "left-full top-1/2 ml-1.5 -translate-y-1/2",
  }[props.side ?? "bottom"];
  return (
    <span class="group/tip relative inline-flex">
      {cloneElement(props.children, { "aria-describedby": id })}
      <span
        role="tooltip"
        id={id}
        class={`pointer-events-none invisible absolute z-50 flex w-max max-w-64 items-center gap-1 rounded-md bg-tooltip px-2 py-1 text-xs font-normal text-tooltip-foreground opacity-0 shadow-md transition-opacity group-hover/tip:visible group-hover/tip:opacity-100 group-focus-within/tip:visible group-focus-within/tip:opacity-100 ${side}`}
      >
        {props.text}
      </span>
    </span>
  );
}

export function Kbd(props: { children: ComponentChildren; label?: string }) {
  return (
    <kbd
      aria-label={props.label}
      class="inline-flex h-5 min-w-5 items-center justify-center rounded border border-border-strong bg-surface-1 px-1 font-sans text-[0.7rem] font-medium text-muted-foreground shadow-[0_1px_0_var(--border-strong)]"
    >
      {props.children}
    </kbd>
  );
}

export function Alert(props: {
  tone: "destructive" | "info";
  icon?: ComponentChildren;
  children: ComponentChildren;
  action?: ComponentChildren;
}) {
  const tone =
    props.tone === "destructive"
      ? "border-destructive/40 bg-destructive/8 text-foreground [&_svg]:text-destructive"
      : "border-border bg-surface-1 text-foreground [&_svg]:text-primary-text";
  return (
    <div role="alert" class={`flex items-start gap-3 rounded-lg border px-4 py-3 text-sm ${tone}`}>
      {props.icon && <span class="mt-0.5">{props.icon}</span>}
      <div class="min-w-0 flex-1">{props.children}</div>
      {props.action}
    </div>
  );
}

/** A modal dialog. Opening it moves the focus into it; closing it returns the focus to where it
 *  was. `dismissible` false keeps it open on Escape. */
export function Dialog(props: {
  open: boolean;
  onClose: () => void;
  title: ComponentChildren;
  description?: ComponentChildren;
  children?: ComponentChildren;
  dismissible?: boolean;
  name?: string;
}) {
  const { t } = useMessages();
  const ref = useRef<HTMLDialogElement>(null);
  const returnTo = useRef<Element | null>(null);
  const titleId = useId();
  const descriptionId = useId();
  const { open, dismissible = true } = props;
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      returnTo.current = document.activeElement;
      dialog.showModal();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open]);
  useEffect(
    () => () => {
      if (returnTo.current instanceof HTMLElement) returnTo.current.focus();
    },
    [],
  );
  const onClose = () => {
    const back = returnTo.current;
    returnTo.current = null;
    if (back instanceof HTMLElement && back.isConnected) back.focus();
    if (props.open) props.onClose();
  };
  return (
    <dialog
      ref={ref}
      data-dialog={props.name}
      aria-labelledby={titleId}
      aria-describedby={props.description ? descriptionId : undefined}
      onClose={onClose}
      onCancel={(event) => {
        if (!dismissible) event.preventDefault();
      }}
      class="m-auto w-[min(28rem,calc(100vw-2rem))] rounded-xl border border-border bg-popover p-0 text-popover-foreground shadow-2xl"
    >
      {open && (
        <div class="flex flex-col gap-4 p-5">
          <div class="flex items-start justify-between gap-4">
            <div class="flex flex-col gap-1">
              <h2 id={titleId} class="text-base font-semibold">
                {props.title}
              </h2>
              {props.description && (
                <p id={descriptionId} class="text-sm text-muted-foreground">
                  {props.description}
                </p>
              )}
            </div>
            {dismissible && (
              <button
                type="button"
                aria-label={t("common.dialog.close")}
                onClick={() => ref.current?.close()}
                class="-mt-1 -mr-1 inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-icon hover:bg-accent hover:text-icon-active"
              >
                <CloseIcon size={15} />
              </button>
            )}
          </div>
          {props.children}
        </div>
      )}
    </dialog>
  );
}

/** A titled group of rows; `action`, when given, sits at the right of the title. */
export function Section(props: {
  title: ComponentChildren;
  children: ComponentChildren;
  name?: string;
  action?: ComponentChildren;
}) {
  const id = useId();
  return (
    <section aria-labelledby={id} data-section={props.name} class="flex flex-col gap-2">
      <div class="flex min-h-7 items-center justify-between gap-2 px-1">
        <h2 id={id} class="text-xs font-semibold tracking-wide text-muted-foreground uppercase">
          {props.title}
        </h2>
        {props.action}
      </div>
      <div class="divide-y divide-border overflow-hidden rounded-lg border border-border bg-card">
        {props.children}
      </div>
    </section>
  );
}

export function Row(props: { label: ComponentChildren; labelId?: string; hint?: ComponentChildren; children?: ComponentChildren }) {
  return (
    <div class="flex min-h-12 items-center justify-between gap-4 px-4 py-2.5">
      <div class="flex min-w-0 flex-col">
        <span id={props.labelId} class="text-sm font-medium">
          {props.label}
        </span>
        {props.hint && <span class="text-xs text-muted-foreground">{props.hint}</span>}
      </div>
      <div class="flex shrink-0 items-center gap-2">{props.children}</div>
    </div>
  );
}
