// The review session: the planner of how long to review, a pure reducer over the session state,
// and a small session object that runs the reducer against an injected clock and grades answers
// through an injected grader. No view code here.
//
// Invariants: a card id is in at most one of `pool`, `queue` and `answeredIds`; the clock runs
// (`runningSince` set) only while the status is "reviewing" and not paused, so a pause or a lost
// window focus counts neither towards the budget nor towards a card's duration.
import type { AnswerMode, Pace } from "../lib/records";
import { judgeTypedAnswer, type CheckableCard, type Judgement, type RetryReason } from "./checker";

export type SessionCard = CheckableCard & { id: string };
export type SessionStatus = "idle" | "empty" | "ready" | "reviewing" | "complete";
export type PauseReason = "user" | "hidden";

export interface ReviewState<C extends SessionCard = SessionCard> {
  status: SessionStatus;
  pool: C[];
  pace: Pace;
  queue: C[];
  budgetMinutes: number | null;
  answered: number;
  answeredIds: string[];
  phase: "front" | "revealed";
  judgement: Judgement | null;
  retry: { reason: RetryReason; count: number } | null;
  paused: PauseReason | null;
  activeMs: number;
  runningSince: number | null;
  cardStartMs: number;
  correctCount: number;
  streak: number;
  bestStreak: number;
}

export type ReviewAction<C extends SessionCard = SessionCard> =
  | { type: "LOAD"; cards: C[]; pace: Pace }
  | { type: "START"; budget: number | null }
  | { type: "EXTEND"; minutes: number }
  | { type: "PAUSE"; reason?: PauseReason }
  | { type: "RESUME"; reason?: PauseReason }
  | { type: "FLIP" }
  | { type: "REVEAL_TYPED"; judgement: Judgement }
  | { type: "RETRY_TYPED"; reason: RetryReason }
  | { type: "NEXT"; correct?: boolean }
  | { type: "REMOVE"; cardId: string }
  | { type: "REPLACE"; card: C };

export function initialReviewState<C extends SessionCard>(): ReviewState<C> {
  return {
    status: "idle",
    pool: [],
    pace: { flip: 0, type: 0 },
    queue: [],
    budgetMinutes: null,
    answered: 0,
    answeredIds: [],
    phase: "front",
    judgement: null,
    retry: null,
    paused: null,
    activeMs: 0,
    runningSince: null,
    cardStartMs: 0,
    correctCount: 0,
    streak: 0,
    bestStreak: 0,
  };
}

// Derived values ---------------------------------------------------------------------------------

export function activeTime(state: ReviewState<SessionCard>, now: number): number {
  return state.runningSince === null
    ? state.activeMs
    : state.activeMs + Math.max(0, now - state.runningSince);
}

export function cardTime(state: ReviewState<SessionCard>, now: number): number {
  return Math.max(0, activeTime(state, now) - state.cardStartMs);
}

export function remainingTime(state: ReviewState<SessionCard>, now: number): number {
  return (state.budgetMinutes ?? 0) * 60_000 - activeTime(state, now);
}

export function cardsLeft(state: ReviewState<SessionCard>): number {
  return state.queue.length + state.pool.length;
}

export function sessionTotal(state: ReviewState<SessionCard>): number {
  return state.answered + state.queue.length;
}

export function progress(state: ReviewState<SessionCard>, now: number): number {
  if (state.budgetMinutes !== null) {
    return Math.min(1, Math.max(0, activeTime(state, now) / (state.budgetMinutes * 60_000)));
  }
  const total = sessionTotal(state);
  return total === 0 ? 0 : state.answered / total;
}

export interface SessionSummary {
  cards: number;
  accuracy: number | null;
  secondsPerCard: number | null;
  bestStreak: number;
}

export function summary(state: ReviewState<SessionCard>): SessionSummary {
  const answered = state.answered;
  return {
    cards: answered,
    accuracy: answered === 0 ? null : state.correctCount / answered,
    secondsPerCard: answered === 0 ? null : state.activeMs / answered / 1000,
    bestStreak: state.bestStreak,
  };
}

export function currentCard<C extends SessionCard>(state: ReviewState<C>): C | undefined {
  return state.status === "reviewing" ? state.queue[0] : undefined;
}

// Reducer ----------------------------------------------------------------------------------------

/** Stops the clock, keeping the active time so far. */
function folded<C extends SessionCard>(state: ReviewState<C>, now: number): ReviewState<C> {
  return { ...state, activeMs: activeTime(state, now), runningSince: null };
}

const freshCard = { phase: "front", judgement: null, retry: null } as const;

function next<C extends SessionCard>(state: ReviewState<C>, now: number, given?: boolean) {
  const correct = given ?? state.judgement?.correct ?? false;
  const streak = correct ? state.streak + 1 : 0;
  const [answeredCard, ...queue] = state.queue;
  const moved: ReviewState<C> = {
    ...state,
    ...freshCard,
    paused: null,
    queue,
    streak,
    bestStreak: Math.max(state.bestStreak, streak),
    correctCount: state.correctCount + (correct ? 1 : 0),
    answered: state.answered + 1,
    answeredIds: answeredCard ? [...state.answeredIds, answeredCard.id] : state.answeredIds,
  };
  const done =
    queue.length === 0 || (state.budgetMinutes !== null && remainingTime(moved, now) <= 0);
  const result = done ? { ...folded(moved, now), status: "complete" as const } : moved;
  return { ...result, cardStartMs: activeTime(result, now) };
}

function remove<C extends SessionCard>(state: ReviewState<C>, cardId: string, now: number) {
  if (state.pool.some((card) => card.id === cardId)) {
    const pool = state.pool.filter((card) => card.id !== cardId);
    const emptied = state.status === "ready" && pool.length === 0;
    return { ...state, pool, status: emptied ? ("empty" as const) : state.status };
  }
  const at = state.queue.findIndex((card) => card.id === cardId);
  if (state.status !== "reviewing" || at < 0) return state;
  const queue = state.queue.filter((card) => card.id !== cardId);
  if (queue.length === 0) {
    return { ...folded(state, now), ...freshCard, queue, paused: null, status: "complete" as const };
  }
  if (at === 0) return { ...state, ...freshCard, queue, cardStartMs: activeTime(state, now) };
  return { ...state, queue };
}

function replaceCard<C extends SessionCard>(state: ReviewState<C>, card: C): ReviewState<C> {
  const holds = (list: C[]) => list.some((other) => other.id === card.id);
  if (!holds(state.queue) && !holds(state.pool)) return state;
  const swap = (list: C[]) => list.map((other) => (other.id === card.id ? card : other));
  return { ...state, queue: swap(state.queue), pool: swap(state.pool) };
}

export function reviewReducer<C extends SessionCard>(
  state: ReviewState<C>,
  action: ReviewAction<C>,
  now: number,
): ReviewState<C> {
  const reviewing = state.status === "reviewing";
  const front = reviewing && state.phase === "front";
  switch (action.type) {
    case "LOAD": {
      if (reviewing || state.status === "complete") {
        const taken = new Set([...state.queue.map((card) => card.id), ...state.answeredIds]);
        return { ...state, pool: action.cards.filter((card) => !taken.has(card.id)), pace: action.pace };
      }
      const status = action.cards.length === 0 ? "empty" : "ready";
      return { ...initialReviewState<C>(), status, pool: action.cards, pace: action.pace };
    }
    case "START":
      if (state.status !== "ready") return state;
      return {
        ...initialReviewState<C>(),
        status: "reviewing",
        pace: state.pace,
        queue: state.pool,
        budgetMinutes: action.budget,
        runningSince: now,
      };
    case "EXTEND":
      if (state.status !== "complete" || state.budgetMinutes === null || cardsLeft(state) === 0) {
        return state;
      }
      return {
        ...state,
        ...freshCard,
        status: "reviewing",
        queue: [...state.queue, ...state.pool],
        pool: [],
        budgetMinutes: state.budgetMinutes + action.minutes,
        paused: null,
        runningSince: now,
        cardStartMs: state.activeMs,
      };
    case "PAUSE":
      if (!reviewing || state.paused !== null) return state;
      return { ...folded(state, now), paused: action.reason ?? "user" };
    case "RESUME":
      // Regaining the window's focus ends only the pause that losing it began.
      if (!reviewing || state.paused === null) return state;
      if (action.reason === "hidden" && state.paused !== "hidden") return state;
      return { ...state, paused: null, runningSince: now };
    case "FLIP":
      return front ? { ...state, phase: "revealed", retry: null } : state;
    case "REVEAL_TYPED":
      return front ? { ...state, phase: "revealed", judgement: action.judgement, retry: null } : state;
    case "RETRY_TYPED":
      if (!front) return state;
      return { ...state, retry: { reason: action.reason, count: (state.retry?.count ?? 0) + 1 } };
    case "NEXT":
      return reviewing && state.phase === "revealed" ? next(state, now, action.correct) : state;
    case "REMOVE":
      return remove(state, action.cardId, now);
    case "REPLACE":
      return replaceCard(state, action.card);
  }
}

// Planner ----------------------------------------------------------------------------------------

export const timeOptions = [5, 15, 30] as const;
export const defaultSessionMinutes = 15;
export const badgeCapMinutes = 15;
export const extensionMinutes = 5;
export const fallbackPace = 10;

export interface PlanOption {
  budget: number | null;
  cards: number;
  minutes: number;
}

export interface SessionPlan {
  options: PlanOption[];
  suggested: number | null;
  minutes: number;
  badgeMinutes: number;
}

export function planSession(
  cardCount: number,
  pace: number | null | undefined,
  storedLength: number | null = defaultSessionMinutes,
): SessionPlan {
  const secondsPerCard =
    typeof pace === "number" && Number.isFinite(pace) && pace > 0 ? pace : fallbackPace;
  const minutes =
    cardCount <= 0 ? 0 : Math.max(1, Math.ceil((cardCount * secondsPerCard) / 60));
  const options: PlanOption[] = timeOptions
    .filter((budget) => budget < minutes)
    .map((budget) => ({
      budget,
      cards: Math.min(cardCount, Math.max(1, Math.round((budget * 60) / secondsPerCard))),
      minutes: budget,
    }));
  options.push({ budget: null, cards: cardCount, minutes });
  const suggested =
    storedLength !== null && options.some((option) => option.budget === storedLength)
      ? storedLength
      : null;
  return { options, suggested, minutes, badgeMinutes: Math.min(badgeCapMinutes, minutes) };
}

/** "m:ss" of a time in milliseconds; negative times show 0:00. */
export function formatClock(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// Session object ---------------------------------------------------------------------------------

export interface Grader {
  grade(
    cardId: string,
    correct: boolean,
    context: { durationMs: number; mode: AnswerMode },
  ): Promise<unknown>;
}

export interface ReviewSession<C extends SessionCard = SessionCard> {
  getSnapshot(): ReviewState<C>;
  subscribe(listener: () => void): () => void;
  send(action: ReviewAction<C>): void;
  /** Grades the revealed card and moves on; settles when the grade has (or has not) been taken. */
  gradeFlip(correct: boolean): Promise<void> | undefined;
  /** Judges the typed text against the current card; a retry grades nothing. */
  submitTyped(text: string): Judgement | undefined;
  /** Settles once every grade sent so far has settled. */
  settled(): Promise<void>;
}

export function createReviewSession<C extends SessionCard>(
  grader: Grader,
  clock: () => number = () => Date.now(),
): ReviewSession<C> {
  let state = initialReviewState<C>();
  const listeners = new Set<() => void>();
  const pending = new Set<Promise<void>>();

  const send = (action: ReviewAction<C>) => {
    const nextState = reviewReducer(state, action, clock());
    if (nextState === state) return;
    state = nextState;
    for (const listener of [...listeners]) listener();
  };

  // The session has already moved on; a failed grade leaves the card ungraded and holds nothing.
  const grade = (card: C, correct: boolean, mode: AnswerMode) => {
    const durationMs = cardTime(state, clock());
    let call: Promise<unknown>;
    try {
      call = grader.grade(card.id, correct, { durationMs, mode });
    } catch (error) {
      call = Promise.reject(error);
    }
    const settling = call
      .then(
        () => undefined,
        () => undefined,
      )
      .finally(() => pending.delete(settling));
    pending.add(settling);
    return settling;
  };

  return {
    getSnapshot: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    send,
    gradeFlip(correct) {
      const card = currentCard(state);
      if (!card || state.phase !== "revealed") return undefined;
      const graded = grade(card, correct, "flip");
      send({ type: "NEXT", correct });
      return graded;
    },
    submitTyped(text) {
      const card = currentCard(state);
      if (!card || state.phase !== "front") return undefined;
      const judgement = judgeTypedAnswer(card, text);
      if (judgement.verdict === "retry") {
        send({ type: "RETRY_TYPED", reason: judgement.reason });
        return judgement;
      }
      send({ type: "REVEAL_TYPED", judgement });
      void grade(card, judgement.correct, "type");
      return judgement;
    },
    async settled() {
      while (pending.size > 0) await Promise.all([...pending]);
    },
  };
}
