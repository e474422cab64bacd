// The review screens in Chromium against the in-page fake, under a stopped page clock that the
// tests move on themselves: every grade_card call is checked from the fake's call log, its
// duration against the active time the test let pass on that card.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { callsOf, expectAccessible, expectNoFaults, openPaused, screenshotThemes } from "./review-helpers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

/** Moves the page clock on; `card` collects the time that counts towards the current card. */
function timeline(page) {
  const time = { card: 0, total: 0 };
  time.advance = async (ms, counts = true) => {
    await page.clock.runFor(ms);
    if (counts) {
      time.card += ms;
      time.total += ms;
    }
  };
  /** The time of the card just graded, which starts the next card's time. */
  time.take = () => {
    const spent = time.card;
    time.card = 0;
    return spent;
  };
  return time;
}

const view = (page) => page.evaluate(() => document.querySelector("[data-view]")?.getAttribute("data-view"));
const side = (page) =>
  page.evaluate(() => (document.querySelector('[data-part="answer"]') ? "answer" : "question"));
const clockText = (ms) => `${Math.floor(ms / 60_000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}`;
const grades = (page) => callsOf(page, "grade_card");

describe("type mode", () => {
  test("retries for the headword and the script, a close answer, a correct one, an empty one", async () => {
    const opened = await openPaused(harness, "/review", {
      storage: { answerMode: "type" },
      fake: { reviewDeck: { due: 4 } },
    });
    const { page } = opened;
    const time = timeline(page);
    const field = page.locator('input[name="answer"]');
    const status = page.getByRole("status");
    await page.waitForSelector('[data-view="picker"]');
    await page.keyboard.press("Enter");
    await time.advance(50);
    // Card 1: 食べる, answered in English.
    assert.equal(await view(page), "type");
    assert.equal(await page.locator('h2[lang="ja"]').textContent(), "食べる");
    assert.equal(await field.getAttribute("placeholder"), "Type your answer");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "answer");
    assert.match(await page.locator('[data-part="clock"]').textContent(), /^1\/ 4 cards$/);
    await time.advance(300);
    await page.keyboard.type("食べる");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await status.textContent(), "That's the word itself. Type its meaning.");
    await field.fill("たべる");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await status.textContent(), "Answer in English");
    await screenshotThemes(harness, page, "review-type-retry");

    // Enter while an input method composes does not submit the half-typed word.
    await field.fill("");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "たべ", selectionStart: 2, selectionEnd: 2 });
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "question");
    assert.equal(await status.textContent(), "Answer in English");
    await cdp.send("Input.insertText", { text: "" });
    assert.deepEqual(await grades(page), []);

    await field.fill("comsume");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await status.textContent(), "Close: check your spelling");
    assert.equal(await side(page), "answer");
    assert.equal(await field.isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Next" }).count(), 1);
    const first = time.take() - 50;
    await screenshotThemes(harness, page, "review-type-close");
    await page.keyboard.press("Enter");
    await time.advance(50);

    // Card 2: run, answered in Japanese.
    assert.equal(await field.getAttribute("placeholder"), "回答を入力");
    await time.advance(1_200);
    await field.fill("はしる");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "answer");
    assert.equal(await status.textContent(), "→ key to move next");
    const second = time.take() - 50;
    await page.keyboard.press("ArrowRight");
    await time.advance(50);

    // Card 3: one language, so flipped whatever the mode; its type-mode button is disabled.
    assert.equal(await view(page), "flip");
    assert.equal(await page.getByRole("button", { name: "Type Mode" }).isDisabled(), true);
    await time.advance(300);
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "answer");
    const third = time.take();
    await page.keyboard.press("ArrowLeft");
    await time.advance(50);

    // Card 4: an empty Enter right away does nothing; later it is a wrong answer.
    assert.equal(await view(page), "type");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "question");
    assert.equal((await grades(page)).length, 3);
    await time.advance(200);
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "answer");
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    const fourth = time.take() - 50;
    // An arrow key that the input method reports (key code 229) does not move on.
    const arrow = { key: "ArrowRight", code: "ArrowRight" };
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...arrow, windowsVirtualKeyCode: 229 });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...arrow, windowsVirtualKeyCode: 39 });
    await time.advance(50);
    assert.equal(await side(page), "answer");

    assert.deepEqual(await grades(page), [
      { cardId: "review-0001", correct: true, context: { duration_ms: first, mode: "type" } },
      { cardId: "review-0002", correct: true, context: { duration_ms: second, mode: "type" } },
      { cardId: "review-0003", correct: false, context: { duration_ms: third, mode: "flip" } },
      { cardId: "review-0004", correct: false, context: { duration_ms: fourth, mode: "type" } },
    ]);
    const active = time.total;
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await view(page), "complete");
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Review Complete");
    const figures = await page.locator("dd").allTextContents();
    assert.deepEqual(figures, ["4", "50%", `${(active / 4 / 1000).toFixed(2)}s`, "2"]);
    await screenshotThemes(harness, page, "review-complete");
    await expectAccessible(page, "review complete");
    await page.keyboard.press("Enter");
    await page.clock.runFor(100);
    await page.waitForURL(/\/dict\/eng$/);
    await expectNoFaults(opened);
    await opened.context.close();
  });
});

describe("flip mode", () => {
  test("a 5-minute session: the guard, a window blur pausing the clock, the budget, +5 more min", async () => {
    const opened = await openPaused(harness, "/review", {
      storage: { sessionBudget: "5" },
      fake: { reviewDeck: { due: 40 } },
    });
    const { page } = opened;
    const time = timeline(page);
    await page.waitForSelector('[data-view="picker"]');
    const options = await page.getByRole("radio").evaluateAll((radios) =>
      radios.map((radio) => [radio.closest("label").textContent, radio.checked]),
    );
    assert.deepEqual(options, [
      ["5 min≈ 38 cards", true],
      ["Everything≈ 6 min / 40 cards", false],
    ]);
    assert.equal(await page.getByRole("button", { name: "Start 5 minutes" }).count(), 1);
    await screenshotThemes(harness, page, "review-picker");
    await expectAccessible(page, "picker");
    await page.getByRole("link", { name: "How we structure reviews" }).click();
    await page.clock.runFor(50);
    assert.deepEqual(await callsOf(page, "open_browser"), [{ path: "/support" }]);
    // Enter on the focused link is the link's; the picker's Enter starts from anywhere else.
    await page.evaluate(() => document.activeElement?.blur());

    await page.keyboard.press("Enter");
    await time.advance(50);
    // The clock shows whole seconds left, computed at the last tick.
    assert.equal(await page.locator('[data-part="remaining"]').textContent(), "4:59");
    assert.match(await page.locator('[data-part="clock"]').textContent(), /40 cards$/);
    // Enter within 250 ms of the card is ignored; after that it flips.
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "question");
    await time.advance(200);
    await screenshotThemes(harness, page, "review-flip-front");
    time.card += await expectAccessible(page, "flip front");
    await page.keyboard.press("Enter");
    await time.advance(50);
    assert.equal(await side(page), "answer");
    await screenshotThemes(harness, page, "review-flip-back");
    time.card += await expectAccessible(page, "flip back");
    const first = time.take();
    await page.keyboard.press("ArrowRight");
    await time.advance(50);

    // A pointer click always flips, even at once.
    await page.getByRole("button", { name: "Show Answer" }).click();
    await time.advance(50);
    assert.equal(await side(page), "answer");
    const second = time.take();
    await page.keyboard.press("ArrowLeft");

    // Losing the window's focus pauses the session; that time counts for nothing.
    await time.advance(2_000);
    await page.evaluate(() => window.__nemloFake.setFocus(false));
    await page.clock.runFor(50);
    assert.equal(await view(page), "paused");
    await screenshotThemes(harness, page, "review-paused");
    await expectAccessible(page, "paused");
    await time.advance(60_000, false);
    await page.evaluate(() => window.__nemloFake.setFocus(true));
    await time.advance(50);
    assert.equal(await view(page), "flip");
    await time.advance(300);
    await page.keyboard.press("Enter");
    await time.advance(50);
    const third = time.take();
    await page.keyboard.press("ArrowRight");

    // The budget runs out; the next answer ends the session with cards left.
    await time.advance(300_000);
    assert.equal(await page.locator('[data-part="remaining"]').textContent(), "0:00");
    await page.keyboard.press("Enter");
    await time.advance(50);
    const fourth = time.take();
    await page.keyboard.press("ArrowRight");
    await time.advance(50);
    assert.equal(await view(page), "complete");
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "That's your 5 minutes.");
    await screenshotThemes(harness, page, "review-complete-budget");
    assert.deepEqual(await grades(page), [
      { cardId: "review-0001", correct: true, context: { duration_ms: first, mode: "flip" } },
      { cardId: "review-0002", correct: false, context: { duration_ms: second, mode: "flip" } },
      { cardId: "review-0003", correct: true, context: { duration_ms: third, mode: "flip" } },
      { cardId: "review-0004", correct: true, context: { duration_ms: fourth, mode: "flip" } },
    ]);
    const active = first + second + third + fourth;
    await page.getByRole("button", { name: "+5 more min" }).click();
    await page.clock.runFor(50);
    assert.equal(await view(page), "flip");
    assert.equal(
      await page.locator('[data-part="remaining"]').textContent(),
      clockText(10 * 60_000 - active - 50),
    );
    assert.match(await page.locator('[data-part="clock"]').textContent(), /36 cards$/);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("the pause button's pause is not ended by the window regaining focus", async () => {
    const opened = await openPaused(harness, "/review", {
      storage: { sessionBudget: "5" },
      fake: { reviewDeck: { due: 60 } },
    });
    const { page } = opened;
    await page.waitForSelector('[data-view="picker"]');
    await page.keyboard.press("Enter");
    await page.clock.runFor(50);
    await page.getByRole("button", { name: "Pause" }).click();
    await page.clock.runFor(50);
    assert.equal(await view(page), "paused");
    await page.evaluate(() => {
      window.__nemloFake.setFocus(false);
      window.__nemloFake.setFocus(true);
    });
    await page.clock.runFor(50);
    assert.equal(await view(page), "paused");
    await page.keyboard.press("Enter");
    await page.clock.runFor(50);
    assert.equal(await view(page), "flip");
    await opened.context.close();
  });

  test("deleting the current card from the options moves on to the next card", async () => {
    const opened = await openPaused(harness, "/review", { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    await page.waitForSelector('[data-view="picker"]');
    await page.keyboard.press("Enter");
    await page.clock.runFor(50);
    await page.getByRole("button", { name: "Options" }).click();
    await page.clock.runFor(50);
    const options = page.getByRole("dialog", { name: "Options" });
    assert.equal(await options.getByRole("switch", { name: "Type Mode" }).getAttribute("aria-checked"), "false");
    await options.getByRole("button", { name: "Delete Card" }).click();
    await page.clock.runFor(50);
    await page.getByRole("dialog", { name: "Delete Card" }).getByRole("button", { name: "Delete" }).click();
    await page.clock.runFor(50);
    assert.deepEqual(await callsOf(page, "delete_card"), [{ cardId: "review-0001" }]);
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await page.locator("h2").first().textContent(), "run");
    assert.match(await page.locator('[data-part="clock"]').textContent(), /^1\/ 2 cards$/);
    await expectNoFaults(opened);
    await opened.context.close();
  });
});

describe("edges", () => {
  test("no due cards: No cards to review", async () => {
    const opened = await openPaused(harness, "/review", { fake: { reviewDeck: { due: 0, later: 2 } } });
    await opened.page.getByText("No cards to review").waitFor();
    await expectAccessible(opened.page, "no cards");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("deleting the only card ends the session with no figures", async () => {
    const opened = await openPaused(harness, "/review", { fake: { reviewDeck: { due: 1 } } });
    const { page } = opened;
    await page.waitForSelector('[data-view="picker"]');
    await page.keyboard.press("Enter");
    await page.clock.runFor(50);
    await page.getByRole("button", { name: "Options" }).click();
    await page.clock.runFor(50);
    await page.getByRole("dialog", { name: "Options" }).getByRole("button", { name: "Delete Card" }).click();
    await page.clock.runFor(50);
    await page.getByRole("dialog", { name: "Delete Card" }).getByRole("button", { name: "Delete" }).click();
    await page.clock.runFor(50);
    assert.equal(await view(page), "complete");
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Review Complete");
    assert.deepEqual(await page.locator("dd").allTextContents(), ["0", "–", "–", "0"]);
    assert.deepEqual(await grades(page), []);
    await expectNoFaults(opened);
    await opened.context.close();
  });
});
