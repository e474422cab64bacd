// "/review": the picker, the card views, the pause screen and the summary, chosen from the state
// of the session; a header with the clock and the progress while a session runs or has ended.
import { useNavigate } from "@tanstack/react-router";
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/compat";
import { useMessages } from "../../i18n/messages";
import { api } from "../../lib/api";
import { useStore } from "../../lib/store";
import {
  cardsLeft,
  currentCard,
  extensionMinutes,
  formatClock,
  planSession,
  progress,
  remainingTime,
  sessionTotal,
  summary,
  type ReviewState,
} from "../../review/session";
import type { ZariCard } from "../../lib/records";
import { settingsStore } from "../../settings/store";
import { button } from "../cards/Dialog";
import { PauseIcon, PlayIcon } from "../../components/icons";
import { FlipView, TypeView } from "./CardViews";
import { useReviewKey } from "./keys";
import { AnswerSideWarmUp, canType } from "./parts";
import { ReviewProvider, useReview, useReviewState } from "./ReviewProvider";

type State = ReviewState<ZariCard>;

/** The time of the last tick of a 500 ms timer that runs only while `running`. */
function useTick(running: boolean): number {
  const [tick, setTick] = useState(() => Date.now());
  useEffect(() => {
    setTick(Date.now());
    if (!running) return;
    const timer = setInterval(() => setTick(Date.now()), 500);
    return () => clearInterval(timer);
  }, [running]);
  return tick;
}

function Header({ state }: { state: State }) {
  const { t } = useMessages();
  const session = useReview();
  const budgeted = state.budgetMinutes !== null;
  const tick = useTick(budgeted && state.paused === null && state.status === "reviewing");
  const value = progress(state, tick);
  return (
    <header class="mx-auto flex w-full max-w-2xl shrink-0 flex-col gap-3 px-6 pt-5 pb-4">
      {state.status === "reviewing" && (
        <div data-part="clock" class="flex items-center justify-between text-sm text-muted-foreground">
          {budgeted ? (
            <>
              <span class="flex items-center gap-2">
                <button
                  type="button"
                  aria-label={state.paused ? t("review.clock.resume") : t("review.clock.pause")}
                  class={`${button("ghostIcon")} size-7`}
                  onClick={() => session.send({ type: state.paused ? "RESUME" : "PAUSE" })}
                >
                  {state.paused ? <PlayIcon size={14} /> : <PauseIcon size={14} />}
                </button>
                <span data-part="remaining" class="font-mono text-base text-foreground tabular-nums">
                  {formatClock(remainingTime(state, tick))}
                </span>
              </span>
              <span>{t("review.clock.cardsLeft", { cards: state.queue.length })}</span>
            </>
          ) : (
            <span class="flex items-baseline gap-1">
              <span class="text-base font-medium text-foreground tabular-nums">{state.answered + 1}</span>
              <span>{t("review.clock.ofTotal", { total: sessionTotal(state) })}</span>
            </span>
          )}
        </div>
      )}
      {/* The bar is moved in from the left, which needs no layout, and steps with the timer
          without a transition: an animated bar restyled and redrew the page in every frame of
          the half second after each card and each tick. */}
      <div aria-hidden="true" class="h-1.5 overflow-hidden rounded-full bg-surface-2">
        <div
          data-part="progress"
          class="h-full w-full rounded-full bg-primary"
          style={{ transform: `translateX(-${((1 - value) * 100).toFixed(2)}%)` }}
        />
      </div>
    </header>
  );
}

function Picker({ state }: { state: State }) {
  const { t } = useMessages();
  const session = useReview();
  const { answerMode, sessionBudget } = useStore(settingsStore);
  const plan = planSession(state.pool.length, state.pace[answerMode], sessionBudget);
  const [chosen, choose] = useState<number | null>(plan.suggested);
  const selected = plan.options.some((option) => option.budget === chosen) ? chosen : plan.suggested;
  const start = () => session.send({ type: "START", budget: selected });
  useReviewKey("Enter", start);
  return (
    <section data-view="picker" class="mx-auto flex w-full max-w-md flex-col gap-5 px-6 py-10">
      <h1 id="picker-title" class="text-xl font-semibold">
        {t("review.picker.title")}
      </h1>
      <div role="radiogroup" aria-labelledby="picker-title" class="flex flex-col gap-2">
        {plan.options.map((option) => {
          const everything = option.budget === null;
          const checked = option.budget === selected;
          return (
            <label
              key={String(option.budget)}
              class={`flex cursor-pointer items-center gap-3 rounded-xl border px-4 py-3 transition-colors has-focus-visible:outline-2 has-focus-visible:outline-ring ${
                checked ? "border-primary bg-soft" : "border-border hover:bg-accent"
              }`}
            >
              <input
                type="radio"
                name="budget"
                checked={checked}
                onChange={() => choose(option.budget)}
                class="size-4 accent-primary"
              />
              <span class="flex flex-1 items-baseline justify-between gap-3">
                <span class="font-medium">
                  {everything ? t("review.picker.everything") : t("review.picker.minutes", { minutes: option.minutes })}
                </span>
                <span class={`text-sm ${checked ? "text-soft-foreground" : "text-muted-foreground"}`}>
                  {everything
                    ? t("review.picker.estimateEverything", { minutes: option.minutes, cards: option.cards })
                    : t("review.picker.estimateCards", { cards: option.cards })}
                </span>
              </span>
            </label>
          );
        })}
      </div>
      <button type="button" class={`${button("primary")} h-11 text-base`} onClick={start}>
        {selected === null
          ? t("review.picker.startReview")
          : t("review.picker.startMinutes", { minutes: selected })}
      </button>
      <a
        href="#"
        class="self-center text-sm text-link hover:underline"
        onClick={(event) => {
          event.preventDefault();
          api.openBrowser("/support").catch(() => undefined);
        }}
      >
        {t("review.picker.howWeStructureReviews")}
      </a>
    </section>
  );
}

function Paused() {
  const { t } = useMessages();
  const session = useReview();
  const resume = () => session.send({ type: "RESUME" });
  useReviewKey("Enter", resume);
  return (
    <section data-view="paused" class="flex flex-1 flex-col items-center justify-center gap-4 p-8">
      <h1 class="text-2xl font-semibold">{t("review.clock.paused")}</h1>
      <button type="button" class={`${button("primary")} min-w-36`} onClick={resume}>
        <PlayIcon size={14} />
        {t("review.clock.resume")}
      </button>
    </section>
  );
}

function Figure(props: { label: string; value: string | number }) {
  return (
    <div class="flex flex-col gap-1 rounded-xl border border-border bg-card p-4">
      <dt class="text-xs font-medium tracking-wide text-muted-foreground uppercase">{props.label}</dt>
      <dd class="text-2xl font-semibold tabular-nums">{props.value}</dd>
    </div>
  );
}

function Completion({ state }: { state: State }) {
  const { t } = useMessages();
  const session = useReview();
  const navigate = useNavigate();
  const figures = summary(state);
  const more = state.budgetMinutes !== null && cardsLeft(state) > 0;
  const done = () => void navigate({ to: "/" });
  useReviewKey("Enter", done);
  return (
    <section data-view="complete" class="mx-auto flex w-full max-w-md flex-col gap-6 px-6 py-8">
      <h1 class="text-center text-2xl font-semibold">
        {more ? t("review.complete.budgetDone", { minutes: state.budgetMinutes }) : t("review.complete.title")}
      </h1>
      <dl class="grid grid-cols-2 gap-3">
        <Figure label={t("review.complete.cards")} value={figures.cards} />
        <Figure
          label={t("review.complete.accuracy")}
          value={figures.accuracy === null ? "–" : `${Math.round(figures.accuracy * 100)}%`}
        />
        <Figure
          label={t("review.complete.perCard")}
          value={figures.secondsPerCard === null ? "–" : `${figures.secondsPerCard.toFixed(2)}s`}
        />
        <Figure label={t("review.complete.bestStreak")} value={figures.bestStreak} />
      </dl>
      <div class="flex flex-col gap-2">
        {more && (
          <button
            type="button"
            class={`${button("outline")} h-11`}
            onClick={() => session.send({ type: "EXTEND", minutes: extensionMinutes })}
          >
            {t("review.complete.moreMinutes", { minutes: extensionMinutes })}
          </button>
        )}
        <button type="button" class={`${button("primary")} h-11`} onClick={done}>
          {t("review.complete.done")}
        </button>
      </div>
    </section>
  );
}

function ReviewView({ state }: { state: State }) {
  const { t } = useMessages();
  const { answerMode } = useStore(settingsStore);
  const card = currentCard(state);
  const withHeader = (view: ComponentChildren) => (
    <>
      <Header state={state} />
      {view}
    </>
  );
  if (state.status === "complete") return withHeader(<Completion state={state} />);
  if (state.status === "ready") return <Picker state={state} />;
  if (state.status === "reviewing" && state.paused) return withHeader(<Paused />);
  if (card) {
    const View = answerMode === "flip" || !canType(card) ? FlipView : TypeView;
    return withHeader(<View key={card.id} card={card} state={state} mode={answerMode} />);
  }
  if (state.status === "idle") return null;
  return (
    <div data-view="empty" class="flex flex-1 items-center justify-center p-8 text-muted-foreground">
      <p>{t("review.empty.noCards")}</p>
    </div>
  );
}

function ReviewBody() {
  const state = useReviewState();
  const card = currentCard(state);
  return (
    <>
      <ReviewView state={state} />
      {card && <AnswerSideWarmUp card={card} />}
    </>
  );
}

export function ReviewScreen() {
  return (
    <main data-screen="review" class="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <ReviewProvider>
        <ReviewBody />
      </ReviewProvider>
    </main>
  );
}
