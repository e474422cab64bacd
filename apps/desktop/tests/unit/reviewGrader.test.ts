// The review screen's grader: the answer time reaches grade_card as a whole number of milliseconds
// the program can decode, so that no grade is lost.
import { QueryClient } from "@tanstack/query-core";
import { beforeEach, expect, test } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import { durationForProgram, programGrader } from "../../src/routes/review/ReviewProvider";

let fake: FakeControls;
beforeEach(() => {
  fake = installFakeShell({ reviewDeck: { due: 1 } });
});

test.each([
  [1234.4, 1234],
  [1234.5, 1235],
  [0, 0],
  [-20, 0],
  [2 ** 31 - 1, 2 ** 31 - 1],
  [2 ** 31, 2 ** 31 - 1],
  [1e12, 2 ** 31 - 1],
  [Number.POSITIVE_INFINITY, 2 ** 31 - 1],
  [Number.NaN, 0],
])("a duration of %s ms is sent as %s", async (durationMs, sent) => {
  expect(durationForProgram(durationMs)).toBe(sent);
  await programGrader(new QueryClient()).grade("review-0001", true, { durationMs, mode: "flip" });
  expect(fake.calls.filter((call) => call.cmd === "grade_card").map((call) => call.args)).toEqual([
    { cardId: "review-0001", correct: true, context: { duration_ms: sent, mode: "flip" } },
  ]);
  expect(fake.state.reviews).toHaveLength(1);
});
