// Small pieces shared by the review views: key chips, the card's two sides, the options dialog
// and the time each view was shown (for the guards against a key meant for the previous card).
import type { ComponentChildren } from "preact";
import { createPortal, useEffect, useId, useLayoutEffect, useMemo, useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import { api } from "../../lib/api";
import { refreshAll } from "../../lib/queries";
import type { ZariCard } from "../../lib/records";
import { useQueryClient } from "../../lib/useQuery";
import { setSyncedSetting } from "../../settings/store";
import { CardContext, contextDateFormat } from "../../components/entry/CardContext";
import { CardNote } from "../../components/entry/CardNote";
import { EntryDisplay } from "../../components/entry/EntryDisplay";
import { CardModel } from "../../lib/entryModel";
import { deleteCard } from "../cards/CardPage";
import { DeleteCardDialog } from "../cards/DeleteCardDialog";
import { Dialog, button } from "../cards/Dialog";
import { OptionsIcon, TrashIcon } from "../../components/icons";
import { useReview } from "./ReviewProvider";

/** Keys pressed this soon after a view is shown were meant for the view before it. */
export const keyGuardMs = 250;
/** Key hints are hidden once the user has answered more cards than this. */
export const hintCards = 3;

export function useShownAt(): number {
  const [shownAt] = useState(() => Date.now());
  return shownAt;
}

export const tooSoon = (shownAt: number) => Date.now() - shownAt < keyGuardMs;

export const jaIf = (lang: string) => (lang === "jpn" ? "ja" : undefined);

export const canType = (card: ZariCard) => card.lang !== card.target_lang;

/** A key chip; hidden but keeping its place once the user knows the keys. */
export function Hint(props: { hidden: boolean; children: ComponentChildren }) {
  return (
    <span
      data-part="hint"
      aria-hidden={props.hidden ? "true" : undefined}
      class={`inline-flex h-5 min-w-5 items-center justify-center gap-1 rounded border border-border-strong bg-surface-1 px-1.5 text-[11px] font-medium text-muted-foreground ${
        props.hidden ? "invisible" : ""
      }`}
    >
      {props.children}
    </span>
  );
}

export function QuestionSide(props: { card: ZariCard }) {
  const hint = useMemo(() => new CardModel(props.card).readingHint, [props.card]);
  return (
    <div data-part="question" class="flex flex-col items-center gap-2 py-10 text-center">
      <h2 class="text-5xl font-semibold tracking-tight" lang={jaIf(props.card.lang)}>
        {props.card.headword}
      </h2>
      {hint && (
        <p class="text-lg text-muted-foreground" lang="ja">
          {hint}
        </p>
      )}
    </div>
  );
}

export function AnswerSide(props: { card: ZariCard }) {
  const session = useReview();
  const queryClient = useQueryClient();
  const { card } = props;
  const model = useMemo(() => new CardModel(card), [card]);
  const saveNote = (notes: string) =>
    api
      .updateCard({ id: card.id, notes: notes === "" ? null : notes })
      .then((updated) => {
        session.send({ type: "REPLACE", card: updated });
        void refreshAll(queryClient);
      })
      .catch(() => undefined);
  return (
    <div data-part="answer" class="flex flex-col gap-5 py-2">
      <EntryDisplay entry={model} source={card.lang} target={card.target_lang} />
      <hr class="border-border" />
      {card.original_sentence && (
        <>
          <CardContext
            headword={card.headword}
            sentence={card.original_sentence}
            url={card.original_url}
            insertedAt={card.inserted_at}
          />
          <hr class="border-border" />
        </>
      )}
      <CardNote notes={card.notes} onSave={saveNote} />
    </div>
  );
}

/** Runs `work` once the page is idle after the frame now being drawn (in an engine without idle
 *  callbacks, in the first task after that frame); the returned function cancels it. */
function afterFrame(work: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const idle = requestIdleCallback(work, { timeout: 200 });
    return () => cancelIdleCallback(idle);
  }
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(work, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** An invisible box of the page, out of its flow, for drawing a side that is never shown. */
function hiddenBox(): HTMLDivElement {
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.inert = true;
  Object.assign(box.style, {
    position: "fixed",
    top: "0",
    left: "0",
    width: "36rem",
    visibility: "hidden",
    pointerEvents: "none",
    contain: "strict",
  });
  return box;
}

/** Draws `card`'s answer side once while the first question is read, styles and lays it out,
 *  and takes it away again, all in one task, so no other script or frame ever sees it: the first
 *  flip or reveal then finds the side's code compiled, its date format made and its fonts and
 *  text runs ready, instead of doing that first-time work inside the key press. */
export function AnswerSideWarmUp(props: { card: ZariCard }) {
  const { locale } = useMessages();
  const [stage, setStage] = useState<"waiting" | "drawing" | "done">("waiting");
  const [box] = useState(hiddenBox);
  useEffect(() => {
    if (stage !== "waiting") return undefined;
    return afterFrame(() => {
      contextDateFormat(locale);
      document.body.append(box);
      setStage("drawing");
    });
  }, [stage, locale, box]);
  useLayoutEffect(() => {
    if (stage !== "drawing") return;
    void box.offsetHeight;
    box.remove();
    setStage("done");
  }, [stage, box]);
  useEffect(() => () => box.remove(), [box]);
  return stage === "drawing" ? createPortal(<AnswerSide card={props.card} />, box) : null;
}

export function CardOptions(props: { card: ZariCard; mode: "flip" | "type" }) {
  const { t } = useMessages();
  const session = useReview();
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);
  const switchLabel = useId();
  const typeable = canType(props.card);
  const typeOn = typeable && props.mode === "type";
  const remove = () => {
    const cardId = props.card.id;
    deleteCard(cardId)
      .then(() => {
        session.send({ type: "REMOVE", cardId });
        void refreshAll(queryClient);
      })
      .catch(() => undefined);
  };
  return (
    <>
      <button
        type="button"
        aria-label={t("review.cardOptionsDialog.title")}
        title={t("review.cardOptionsDialog.title")}
        class={button("ghostIcon")}
        onClick={() => setOpen(true)}
      >
        <OptionsIcon />
      </button>
      <Dialog name="card-options" open={open} onClose={() => setOpen(false)} title={t("review.cardOptionsDialog.title")}>
        <div class="mt-4 flex flex-col gap-2">
          <label
            class={`flex items-center justify-between rounded-md px-1 py-2 text-sm ${typeable ? "" : "opacity-60"}`}
            title={typeable ? undefined : t("review.cardOptionsDialog.typeModeDisabled")}
          >
            <span id={switchLabel}>{t("review.cardOptionsDialog.typeMode")}</span>
            <button
              type="button"
              role="switch"
              aria-checked={typeOn}
              aria-labelledby={switchLabel}
              disabled={!typeable}
              onClick={() => setSyncedSetting("answerMode", typeOn ? "flip" : "type")}
              class={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring ${
                typeOn ? "bg-primary" : "bg-surface-3"
              }`}
            >
              <span
                class={`inline-block size-4 rounded-full bg-white shadow transition-transform ${typeOn ? "translate-x-4.5" : "translate-x-0.5"}`}
              />
            </button>
          </label>
          <DeleteCardDialog
            onDelete={remove}
            onClosed={() => setOpen(false)}
            trigger={(show) => (
              <button
                type="button"
                class={`${button()} h-9 justify-start px-1 text-destructive hover:bg-destructive/10`}
                onClick={show}
              >
                <TrashIcon />
                {t("review.cardOptionsDialog.deleteCard")}
              </button>
            )}
          />
        </div>
      </Dialog>
    </>
  );
}
