// A card's note: a one-row text area that grows with its text. Escape restores the stored note and
// leaves; command+Enter (Meta or Ctrl) leaves; leaving saves the trimmed text when it differs from the stored one.
// Its keys never reach the page's shortcuts.
import { useEffect, useId, useRef, useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";

export function CardNote(props: { notes: string | null; onSave: (notes: string) => void }) {
  const { t } = useMessages();
  const id = useId();
  const stored = props.notes ?? "";
  const [text, setText] = useState(stored);
  const ref = useRef<HTMLTextAreaElement>(null);
  const escaped = useRef(false);
  useEffect(() => setText(stored), [stored]);
  useEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${area.scrollHeight}px`;
  }, [text]);
  return (
    <div data-part="card-note" class="flex flex-col gap-1.5">
      <label for={id} class="text-xs font-semibold tracking-wide text-muted-foreground uppercase">
        {t("common.cardNote.label")}
      </label>
      <textarea
        id={id}
        ref={ref}
        rows={1}
        value={text}
        placeholder={t("common.cardNote.placeholder")}
        onInput={(event) => setText(event.currentTarget.value)}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === "Escape") {
            escaped.current = true;
            setText(stored);
            event.currentTarget.blur();
          } else if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
            event.preventDefault();
            event.currentTarget.blur();
          }
        }}
        onBlur={(event) => {
          if (escaped.current) {
            escaped.current = false;
            return;
          }
          const trimmed = event.currentTarget.value.trim();
          setText(trimmed);
          if (trimmed !== stored) props.onSave(trimmed);
        }}
        class="w-full resize-none overflow-hidden rounded-md border border-input bg-background px-3 py-2 text-sm placeholder:text-placeholder focus:border-ring focus:outline-none"
      />
    </div>
  );
}
