// The two ways of answering a card. Flip: show the answer, then judge oneself with the arrows.
// Type: type the meaning; the checker reveals the card, or asks for another try.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import type { AnswerMode, ZariCard } from "../../lib/records";
import { setSyncedSetting } from "../../settings/store";
import type { ReviewState } from "../../review/session";
import { button } from "../cards/Dialog";
import { ArrowLeftIcon, ArrowRightIcon, CheckIcon, CloseIcon, FlipIcon, KeyboardIcon } from "../../components/icons";
import { isComposing, useReviewKey } from "./keys";
import { AnswerSide, CardOptions, Hint, QuestionSide, canType, hintCards, tooSoon, useShownAt } from "./parts";
import { useReview } from "./ReviewProvider";

interface ViewProps {
  card: ZariCard;
  state: ReviewState<ZariCard>;
  mode: AnswerMode;
}

function ModeSwitch(props: { to: AnswerMode; card: ZariCard }) {
  const { t } = useMessages();
  const disabled = props.to === "type" && !canType(props.card);
  const label = props.to === "type" ? t("review.cardOptionsDialog.typeMode") : t("review.typeModeForm.flipMode");
  return (
    <span title={disabled ? t("review.flipMode.typeModeDisabled") : label}>
      <button
        type="button"
        aria-label={label}
        disabled={disabled}
        class={button("ghostIcon")}
        onClick={() => setSyncedSetting("answerMode", props.to)}
      >
        {props.to === "type" ? <KeyboardIcon /> : <FlipIcon />}
      </button>
    </span>
  );
}

/** A card with its tools above its content and the answer controls below it. The view takes
 *  the height the screen leaves and never more: the card's content scrolls, so the controls stay
 *  on screen at any window size and text size. The tools sit outside the scrolling part, which
 *  nothing reaches beyond sideways. */
function Frame(props: { name: string; tools: ComponentChildren; children: ComponentChildren; footer: ComponentChildren }) {
  return (
    <section data-view={props.name} class="mx-auto flex min-h-0 w-full max-w-2xl flex-1 flex-col gap-4 px-6 pb-6">
      <div class="flex min-h-0 flex-1 flex-col rounded-2xl border border-border bg-card text-card-foreground shadow-sm">
        <div class="flex shrink-0 justify-end gap-1 px-4 pt-4">{props.tools}</div>
        <div data-part="card-content" class="flex min-h-0 flex-1 flex-col overflow-y-auto px-6 pb-6">
          {props.children}
        </div>
      </div>
      <div data-part="answer-controls" class="flex shrink-0 flex-col items-center gap-2">
        {props.footer}
      </div>
    </section>
  );
}

export function FlipView({ card, state }: ViewProps) {
  const { t } = useMessages();
  const session = useReview();
  const shownAt = useShownAt();
  const showButton = useRef<HTMLButtonElement>(null);
  const front = state.phase === "front";
  const hintsHidden = state.answered > hintCards;
  const flip = () => session.send({ type: "FLIP" });

  useEffect(() => {
    if (front) showButton.current?.focus();
  }, [front]);
  useReviewKey("Enter", () => tooSoon(shownAt) || flip(), { enabled: front });
  useReviewKey(["ArrowLeft", "ArrowRight"], (event) => void session.gradeFlip(event.key === "ArrowRight"), {
    enabled: !front,
  });

  const footer = front ? (
    <div class="flex flex-col items-center gap-2">
      <button
        ref={showButton}
        type="button"
        class={`${button("primary")} h-11 min-w-48 text-base`}
        // A press from the keyboard (detail 0) is held to the guard; a pointer click always flips.
        onClick={(event) => (event.detail === 0 && tooSoon(shownAt)) || flip()}
      >
        {t("review.flipMode.showAnswer")}
      </button>
      <Hint hidden={hintsHidden}>{t("review.flipMode.enter")}</Hint>
    </div>
  ) : (
    <div class="grid w-full max-w-sm grid-cols-2 gap-3">
      {([false, true] as const).map((right) => (
        <div key={String(right)} class="flex flex-col items-center gap-2">
          <button
            type="button"
            aria-label={right ? t("review.flipModeForm.easy") : t("review.flipModeForm.hard")}
            class={`${button()} h-11 w-full border text-base ${
              right
                ? "border-success/40 bg-success/10 text-success hover:bg-success/20"
                : "border-destructive/40 bg-destructive/10 text-destructive hover:bg-destructive/20"
            }`}
            onClick={() => void session.gradeFlip(right)}
          >
            {right ? <CheckIcon size={20} /> : <CloseIcon size={20} />}
          </button>
          <span class="flex items-center gap-1.5">
            <Hint hidden={hintsHidden}>{right ? t("review.flipModeForm.easy") : t("review.flipModeForm.hard")}</Hint>
            <Hint hidden={hintsHidden}>{right ? <ArrowRightIcon size={12} /> : <ArrowLeftIcon size={12} />}</Hint>
          </span>
        </div>
      ))}
    </div>
  );

  return (
    <Frame
      name="flip"
      tools={
        <>
          <ModeSwitch to="type" card={card} />
          <CardOptions card={card} mode="flip" />
        </>
      }
      footer={footer}
    >
      {front ? <QuestionSide card={card} /> : <AnswerSide card={card} />}
    </Frame>
  );
}

const noticeClass = "rounded-md bg-warning/20 px-2 py-0.5 text-sm font-medium text-foreground";

const shake = [0, -6, 6, -6, 6, 0].map((x) => ({ transform: `translateX(${x}px)` }));

export function TypeView({ card, state }: ViewProps) {
  const { t } = useMessages();
  const session = useReview();
  const shownAt = useShownAt();
  const field = useRef<HTMLInputElement>(null);
  const nextButton = useRef<HTMLButtonElement>(null);
  // Set by an Enter that the input method or the key's auto-repeat owns, until the key is let go.
  const heldEnter = useRef(false);
  const revealed = state.phase === "revealed";
  const hintsHidden = state.answered > hintCards;
  const judgement = state.judgement;
  const retry = state.retry;
  const next = () => session.send({ type: "NEXT" });

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    if (revealed) nextButton.current?.focus();
  }, [revealed]);
  useEffect(() => {
    if (retry) field.current?.animate(shake, { duration: 300, easing: "ease-in-out" });
  }, [retry?.count]);
  useReviewKey(["Enter", "ArrowRight"], next, { enabled: revealed });

  const submit = () => {
    const text = field.current?.value ?? "";
    if (text === "" && tooSoon(shownAt)) return;
    session.submitTyped(text);
  };
  const placeholder =
    card.target_lang === "jpn" ? t("review.typeModeForm.placeholderJpn") : t("review.typeModeForm.placeholderEng");
  const retryText = retry
    ? retry.reason === "headword"
      ? t("review.typeMode.retryHeadword")
      : card.target_lang === "jpn"
        ? t("review.typeMode.retryScriptJpn")
        : t("review.typeMode.retryScriptEng")
    : null;
  const verdictClass = !revealed
    ? "border-input focus:border-ring focus:ring-2 focus:ring-ring/30"
    : judgement?.correct
      ? "border-success bg-success/10 text-foreground"
      : "border-destructive bg-destructive/10 text-foreground";

  const footer = (
    <form
      class="flex w-full max-w-md flex-col items-center gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (revealed) next();
        else if (!heldEnter.current) submit();
      }}
    >
      <div class="flex w-full items-center gap-2">
        <div class="relative flex-1">
          <input
            ref={field}
            name="answer"
            type="text"
            autocomplete="off"
            autocapitalize="off"
            spellcheck={false}
            lang={card.target_lang === "jpn" ? "ja" : "en"}
            aria-label={placeholder}
            aria-invalid={revealed && judgement ? !judgement.correct : undefined}
            placeholder={placeholder}
            disabled={revealed}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              if (event.repeat) event.preventDefault();
              if (event.repeat || isComposing(event)) heldEnter.current = true;
            }}
            onKeyUp={(event) => {
              if (event.key === "Enter") heldEnter.current = false;
            }}
            class={`h-11 w-full rounded-lg border bg-background px-3 pr-9 text-base outline-none placeholder:text-placeholder disabled:opacity-100 ${verdictClass}`}
          />
          {revealed && judgement && (
            <span
              class={`absolute top-1/2 right-3 -translate-y-1/2 ${judgement.correct ? "text-success" : "text-destructive"}`}
            >
              {judgement.correct ? <CheckIcon size={18} /> : <CloseIcon size={18} />}
            </span>
          )}
        </div>
        <button ref={nextButton} type="submit" class={`${button("primary")} h-11`}>
          {revealed ? t("review.typeModeForm.next") : t("review.typeModeForm.submit")}
        </button>
      </div>
      <div class="flex h-6 items-center" role="status">
        {retryText ? (
          <p key={retry?.count} class={noticeClass}>
            {retryText}
          </p>
        ) : revealed && judgement?.verdict === "close" ? (
          <p class={noticeClass}>{t("review.typeMode.close")}</p>
        ) : revealed ? (
          <Hint hidden={hintsHidden}>{t("review.typeMode.moveNext", { arrow: "→" })}</Hint>
        ) : (
          <Hint hidden={hintsHidden}>{t("review.typeMode.enterToSubmit")}</Hint>
        )}
      </div>
    </form>
  );

  return (
    <Frame
      name="type"
      tools={
        <>
          <ModeSwitch to="flip" card={card} />
          <CardOptions card={card} mode="type" />
        </>
      }
      footer={footer}
    >
      {revealed ? <AnswerSide card={card} /> : <QuestionSide card={card} />}
    </Frame>
  );
}
