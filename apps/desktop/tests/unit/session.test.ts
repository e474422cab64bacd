// The review session: the planner as a table, the clock text, and session scenarios driven by a
// fake clock and a recording grader.
import { describe, expect, test } from "vitest";
import {
  createReviewSession,
  formatClock,
  planSession,
  progress,
  remainingTime,
  reviewReducer,
  summary,
  type Grader,
  initialReviewState,
  type SessionCard,
} from "../../src/review/session";

describe("planSession", () => {
  test.each([
    // count, pace, stored length, options [budget, cards, minutes], suggested, minutes, badge
    [12, 10, 15, [[null, 12, 2]], null, 2, 2],
    [100, 20, 15, [[5, 15, 5], [15, 45, 15], [30, 90, 30], [null, 100, 34]], 15, 34, 15],
    [100, 20, 10, [[5, 15, 5], [15, 45, 15], [30, 90, 30], [null, 100, 34]], null, 34, 15],
    [100, 20, null, [[5, 15, 5], [15, 45, 15], [30, 90, 30], [null, 100, 34]], null, 34, 15],
    [0, 10, 15, [[null, 0, 0]], null, 0, 0],
    [-3, 10, 15, [[null, -3, 0]], null, 0, 0],
    [1, 10, 15, [[null, 1, 1]], null, 1, 1],
    // Halves round up: 5 min at 8 s per card is 37.5 cards.
    [200, 8, 5, [[5, 38, 5], [15, 113, 15], [null, 200, 27]], 5, 27, 15],
    // A budget never estimates more cards than are due, nor fewer than one.
    [40, 8, 5, [[5, 38, 5], [null, 40, 6]], 5, 6, 6],
    [31, 600, 5, [[5, 1, 5], [15, 2, 15], [30, 3, 30], [null, 31, 310]], 5, 310, 15],
  ])("%i cards at %s s, stored %s", (count, pace, stored, options, suggested, minutes, badge) => {
    const plan = planSession(count, pace, stored);
    expect(plan.options.map((o) => [o.budget, o.cards, o.minutes])).toEqual(options);
    expect(plan).toMatchObject({ suggested, minutes, badgeMinutes: badge });
  });

  test.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY, null, undefined])(
    "a pace of %s counts 10 s per card",
    (pace) => {
      expect(planSession(12, pace).minutes).toBe(2);
      expect(planSession(120, pace).options[0]).toEqual({ budget: 5, cards: 30, minutes: 5 });
    },
  );

  test("the stored length defaults to 15", () => {
    expect(planSession(100, 20).suggested).toBe(15);
  });
});

test.each([
  [245_000, "4:05"],
  [0, "0:00"],
  [999, "0:00"],
  [-5_000, "0:00"],
  [3_600_000, "60:00"],
])("formatClock(%i) is %s", (ms, text) => {
  expect(formatClock(ms)).toBe(text);
});

// Scenarios ---------------------------------------------------------------------------------------

function card(id: string, gloss = `meaning ${id}`): SessionCard {
  return {
    id,
    headword: `word${id}`,
    accepted_answers: [gloss],
    senses: [],
  };
}

const pace = { flip: 10, type: 20 };

function setUp(cards: SessionCard[] = [card("a"), card("b"), card("c")]) {
  let now = 1_000_000;
  const grades: { cardId: string; correct: boolean; durationMs: number; mode: string }[] = [];
  const grader: Grader = {
    grade: async (cardId, correct, context) => {
      grades.push({ cardId, correct, ...context });
    },
  };
  const session = createReviewSession(grader, () => now);
  session.send({ type: "LOAD", cards, pace });
  return {
    session,
    grades,
    advance: (ms: number) => {
      now += ms;
    },
    now: () => now,
    state: () => session.getSnapshot(),
  };
}

describe("session", () => {
  test("loading: no cards is empty, cards are ready; a reload before the start replaces the pool", () => {
    const { session, state } = setUp([]);
    expect(state().status).toBe("empty");
    session.send({ type: "LOAD", cards: [card("a")], pace });
    expect(state()).toMatchObject({ status: "ready", pool: [card("a")], pace });
    session.send({ type: "LOAD", cards: [], pace });
    expect(state().status).toBe("empty");
  });

  test("flip grades carry the card time, which excludes pauses; the last card completes", async () => {
    const { session, grades, advance, state } = setUp();
    session.send({ type: "START", budget: null });
    advance(3_000);
    session.send({ type: "FLIP" });
    advance(1_500);
    void session.gradeFlip(true);
    advance(2_000);
    session.send({ type: "PAUSE" });
    advance(60_000);
    session.send({ type: "RESUME", reason: "hidden" }); // does not end the user's pause
    expect(state().paused).toBe("user");
    session.send({ type: "RESUME" });
    advance(1_000);
    session.send({ type: "FLIP" });
    void session.gradeFlip(false);
    session.send({ type: "PAUSE", reason: "hidden" });
    advance(10_000);
    session.send({ type: "RESUME", reason: "hidden" });
    advance(4_000);
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    await session.settled();
    expect(grades).toEqual([
      { cardId: "a", correct: true, durationMs: 4_500, mode: "flip" },
      { cardId: "b", correct: false, durationMs: 3_000, mode: "flip" },
      { cardId: "c", correct: true, durationMs: 4_000, mode: "flip" },
    ]);
    expect(state()).toMatchObject({
      status: "complete",
      runningSince: null,
      activeMs: 11_500,
      answered: 3,
      answeredIds: ["a", "b", "c"],
      streak: 1,
      bestStreak: 1,
    });
    expect(summary(state())).toEqual({ cards: 3, accuracy: 2 / 3, secondsPerCard: 11.5 / 3, bestStreak: 1 });
    advance(50_000);
    expect(remainingTime(state(), 0)).toBe(-11_500);
  });

  test("a budget completes on the first answer after it is used up; EXTEND pulls in the pool", () => {
    const cards = Array.from({ length: 6 }, (_, i) => card(String(i)));
    const { session, advance, state, now } = setUp(cards.slice(0, 4));
    session.send({ type: "START", budget: 5 });
    session.send({ type: "LOAD", cards, pace }); // two more fell due
    expect(state().pool.map((c) => c.id)).toEqual(["4", "5"]);
    advance(299_999);
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    expect(state().status).toBe("reviewing");
    expect(progress(state(), now())).toBeCloseTo(299_999 / 300_000);
    advance(1);
    expect(progress(state(), now() + 5_000)).toBe(1);
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    expect(state()).toMatchObject({ status: "complete", activeMs: 300_000, answered: 2 });
    expect(state().queue.map((c) => c.id)).toEqual(["2", "3"]);
    advance(30_000); // the completion screen's time is not session time
    session.send({ type: "EXTEND", minutes: 5 });
    expect(state()).toMatchObject({ status: "reviewing", budgetMinutes: 10, pool: [], cardStartMs: 300_000 });
    expect(state().queue.map((c) => c.id)).toEqual(["2", "3", "4", "5"]);
    expect(remainingTime(state(), now())).toBe(300_000);
  });

  test("EXTEND applies only to a budgeted session with cards left", () => {
    const { session, state } = setUp([card("a")]);
    session.send({ type: "START", budget: null });
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    const done = state();
    session.send({ type: "EXTEND", minutes: 5 });
    expect(state()).toBe(done);

    const budgeted = setUp([card("a")]);
    budgeted.session.send({ type: "START", budget: 5 });
    budgeted.session.send({ type: "FLIP" });
    void budgeted.session.gradeFlip(true);
    const finished = budgeted.state();
    expect(finished.status).toBe("complete");
    budgeted.session.send({ type: "EXTEND", minutes: 5 });
    expect(budgeted.state()).toBe(finished);
  });

  test("loads during a session never duplicate a queued or answered card", () => {
    const { session, state } = setUp([card("a"), card("b")]);
    session.send({ type: "START", budget: null });
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    session.send({ type: "LOAD", cards: [card("a"), card("b"), card("c")], pace: { flip: 7, type: 9 } });
    expect(state().pool.map((c) => c.id)).toEqual(["c"]);
    expect(state().queue.map((c) => c.id)).toEqual(["b"]);
    expect(state().pace).toEqual({ flip: 7, type: 9 });
    session.send({ type: "FLIP" });
    void session.gradeFlip(true);
    session.send({ type: "LOAD", cards: [card("a"), card("b"), card("c")], pace });
    expect(state()).toMatchObject({ status: "complete", pool: [card("c")], queue: [] });
  });

  test("typed answers: a retry grades nothing and counts; close counts as correct for the streak", async () => {
    const cards = [card("a", "to run"), card("b", "to consume"), card("c", "dog")];
    const { session, grades, advance, state } = setUp(cards);
    session.send({ type: "START", budget: null });
    advance(2_000);
    expect(session.submitTyped("worda")?.verdict).toBe("retry");
    expect(session.submitTyped("worda")?.verdict).toBe("retry");
    expect(state()).toMatchObject({ phase: "front", retry: { reason: "headword", count: 2 } });
    advance(1_000);
    expect(session.submitTyped("run")?.verdict).toBe("correct");
    expect(state()).toMatchObject({ phase: "revealed", retry: null });
    expect(session.submitTyped("run")).toBeUndefined(); // already revealed
    session.send({ type: "NEXT" });
    advance(5_000);
    expect(session.submitTyped("comsume")?.verdict).toBe("close");
    session.send({ type: "NEXT" });
    expect(state().streak).toBe(2);
    session.submitTyped("");
    session.send({ type: "NEXT" });
    await session.settled();
    expect(grades).toEqual([
      { cardId: "a", correct: true, durationMs: 3_000, mode: "type" },
      { cardId: "b", correct: true, durationMs: 5_000, mode: "type" },
      { cardId: "c", correct: false, durationMs: 0, mode: "type" },
    ]);
    expect(state()).toMatchObject({ status: "complete", correctCount: 2, streak: 0, bestStreak: 2 });
  });

  test("removals: from the pool, of the current card, of a later card, of the last card", () => {
    const ready = setUp([card("a")]);
    ready.session.send({ type: "REMOVE", cardId: "a" });
    expect(ready.state().status).toBe("empty");

    const { session, advance, state } = setUp([card("a"), card("b"), card("c"), card("d")]);
    session.send({ type: "START", budget: null });
    session.send({ type: "LOAD", cards: [card("a"), card("b"), card("c"), card("d"), card("e")], pace });
    session.send({ type: "REMOVE", cardId: "e" });
    expect(state().pool).toEqual([]);
    advance(4_000);
    session.send({ type: "FLIP" });
    session.send({ type: "REMOVE", cardId: "a" });
    expect(state()).toMatchObject({ phase: "front", cardStartMs: 4_000 });
    expect(state().queue.map((c) => c.id)).toEqual(["b", "c", "d"]);
    session.send({ type: "FLIP" });
    session.send({ type: "REMOVE", cardId: "c" });
    expect(state()).toMatchObject({ phase: "revealed" });
    expect(state().queue.map((c) => c.id)).toEqual(["b", "d"]);
    const before = state();
    session.send({ type: "REMOVE", cardId: "zz" });
    expect(state()).toBe(before);
    session.send({ type: "REMOVE", cardId: "d" });
    session.send({ type: "PAUSE" });
    advance(1_000);
    session.send({ type: "REMOVE", cardId: "b" });
    expect(state()).toMatchObject({ status: "complete", paused: null, activeMs: 4_000, runningSince: null });
    expect(summary(state())).toEqual({ cards: 0, accuracy: null, secondsPerCard: null, bestStreak: 0 });
  });

  test("REPLACE swaps the card wherever it is held, and nothing else", () => {
    const { session, state } = setUp([card("a"), card("b")]);
    session.send({ type: "START", budget: null });
    session.send({ type: "REPLACE", card: { ...card("b"), accepted_answers: ["new"] } });
    expect(state().queue[1]?.accepted_answers).toEqual(["new"]);
    const before = state();
    session.send({ type: "REPLACE", card: card("x") });
    expect(state()).toBe(before);
  });

  test("actions that do not apply keep the state object, and listeners hear only changes", () => {
    const { session, state } = setUp([card("a")]);
    let heard = 0;
    const stop = session.subscribe(() => heard++);
    const ready = state();
    for (const action of [
      { type: "FLIP" },
      { type: "NEXT" },
      { type: "PAUSE" },
      { type: "RESUME" },
      { type: "EXTEND", minutes: 5 },
      { type: "RETRY_TYPED", reason: "script" },
    ] as const) {
      session.send(action);
    }
    expect(session.gradeFlip(true)).toBeUndefined();
    expect(state()).toBe(ready);
    expect(heard).toBe(0);
    session.send({ type: "START", budget: 5 });
    session.send({ type: "START", budget: 5 });
    expect(heard).toBe(1);
    stop();
    session.send({ type: "PAUSE" });
    expect(heard).toBe(1);
  });

  test("a failing grade does not hold the session back", async () => {
    const session = createReviewSession(
      { grade: () => Promise.reject(new Error("database is locked")) },
      () => 0,
    );
    session.send({ type: "LOAD", cards: [card("a"), card("b")], pace });
    session.send({ type: "START", budget: null });
    session.send({ type: "FLIP" });
    await session.gradeFlip(true);
    await session.settled();
    expect(session.getSnapshot()).toMatchObject({ status: "reviewing", answered: 1 });
  });

  test("the reducer alone: START keeps the pace and takes the whole pool", () => {
    const loaded = reviewReducer(
      reviewReducer<SessionCard>(
        initialReviewState(),
        { type: "LOAD", cards: [card("a")], pace },
        0,
      ),
      { type: "START", budget: 15 },
      42,
    );
    expect(loaded).toMatchObject({ status: "reviewing", pace, queue: [card("a")], pool: [], runningSince: 42 });
  });
});
