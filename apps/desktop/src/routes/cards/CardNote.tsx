// A card's note field: one row that grows with its text. Leaving it saves the trimmed text when it
// differs from the stored note; Escape leaves it and restores the stored note; Ctrl+Enter (Meta+Enter
// on a Mac) leaves it. Its key presses never reach the page's shortcuts.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";

export interface CardNoteProps {
  notes: string | null;
  onSave: (notes: string) => void;
}

export function CardNote(props: CardNoteProps) {
  const { t } = useMessages();
  const id = useId();
  const stored = props.notes ?? "";
  const [text, setText] = useState(stored);
  const field = useRef<HTMLTextAreaElement>(null);
  const discarding = useRef(false);

  useEffect(() => setText(stored), [stored]);
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${element.scrollHeight}px`;
  }, [text]);

  return (
    <div class="flex flex-col gap-1.5">
      <label for={id} class="text-xs font-medium tracking-wide text-muted-foreground uppercase">
        {t("common.cardNote.label")}
      </label>
      <textarea
        ref={field}
        id={id}
        name="notes"
        rows={1}
        value={text}
        placeholder={t("common.cardNote.placeholder")}
        onInput={(event) => setText(event.currentTarget.value)}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === "Escape") {
            event.preventDefault();
            discarding.current = true;
            setText(stored);
            event.currentTarget.blur();
          } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            event.currentTarget.blur();
          }
        }}
        onBlur={(event) => {
          if (discarding.current) {
            discarding.current = false;
            return;
          }
          const trimmed = event.currentTarget.value.trim();
          setText(trimmed);
          if (trimmed !== stored) props.onSave(trimmed);
        }}
        class="min-h-9 w-full resize-none overflow-hidden rounded-md border border-transparent bg-surface-2 px-3 py-2 text-sm leading-5 outline-none placeholder:text-placeholder hover:border-border focus:border-ring focus:bg-background focus:ring-2 focus:ring-ring/30"
      />
    </div>
  );
}
