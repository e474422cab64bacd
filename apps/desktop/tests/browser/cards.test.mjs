// The card screens in Chromium against the in-page fake, under the page clock: paging, the
// throttled search, status, notes and deletion, with every command checked in the fake's call log.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import {
  callsOf,
  expectAccessible,
  expectNoFaults,
  openPaused,
  screenshotThemes,
  waitMovingClock,
} from "./review-helpers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});

/** The page expression of the number of cards the list holds (rows out of view are not drawn). */
const loaded = `Number(document.querySelector('[data-part="card-list"] ul')?.getAttribute("data-count") ?? -1)`;
const loadedIs = (count) => `${loaded} === ${count}`;

after(async () => {
  await harness?.stop();
});

const ids = (count, prefix = "c") =>
  Array.from({ length: count }, (_, at) => `${prefix}${String(at).padStart(4, "0")}-0000-4000-8000-000000000000`);

describe("card list", () => {
  test("asks for the next page when the fifth card from the end is fully in view", async () => {
    const opened = await openPaused(harness, "/cards", { fake: { savedCards: ids(120) } });
    const { page } = opened;
    await page.waitForFunction(loadedIs(50));
    const pages = async () => (await callsOf(page, "paginate_cards")).map((args) => args.page);
    assert.deepEqual(await pages(), [null]);
    // Scrolls the list so that the bottom edge of row `index` is `beyond` pixels past its end.
    const showUpTo = (index, beyond = 0) =>
      page.evaluate(
        ([at, extra]) => {
          const list = document.querySelector('[data-part="card-list"]');
          const height = list.querySelector("li").getBoundingClientRect().height;
          list.scrollTop = (at + 1) * height - list.clientHeight + extra;
        },
        [index, beyond],
      );
    // The 46th card only half shown at the bottom: nothing yet.
    await showUpTo(45, -16);
    await waitMovingClock(page, `document.querySelector('[data-part="card-list"] li[data-index="45"]') !== null`);
    await page.clock.runFor(100);
    // Intersection reports of one rendering step reach every observer together: once a fresh
    // observer of the row has heard, the list's own has had its chance to ask for more.
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const list = document.querySelector('[data-part="card-list"]');
          const probe = new IntersectionObserver(() => {
            probe.disconnect();
            resolve();
          }, { root: list, threshold: [0, 1] });
          probe.observe(list.querySelector('li[data-index="45"]'));
        }),
    );
    await page.clock.runFor(50);
    assert.deepEqual(await pages(), [null]);
    await showUpTo(45);
    await waitMovingClock(page, loadedIs(100));
    assert.deepEqual((await callsOf(page, "paginate_cards"))[1], { q: null, page: 2, perPage: 50 });
    await showUpTo(95);
    await waitMovingClock(page, loadedIs(120));
    // The last page ends the list: scrolling to its end asks for nothing more.
    await showUpTo(119);
    await waitMovingClock(page, `document.querySelector('[data-part="card-list"] li[data-index="119"]') !== null`);
    await page.clock.runFor(200);
    assert.deepEqual(await pages(), [null, 2, 3]);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a short list never asks for more", async () => {
    const opened = await openPaused(harness, "/cards", { fake: { savedCards: ids(4) } });
    await opened.page.clock.runFor(300);
    assert.equal((await callsOf(opened.page, "paginate_cards")).length, 1);
    await opened.context.close();
  });

  test("search: the first letter at once, then one search per 200 ms ending with the word; clear", async () => {
    const opened = await openPaused(harness, "/cards", { fake: { reviewDeck: { due: 9 } } });
    const { page } = opened;
    const field = page.locator('[data-screen="cards"] input[name="q"]');
    const inCardSearch = () =>
      page.evaluate(() => document.activeElement === document.querySelector('[data-screen="cards"] input[name="q"]'));
    await page.keyboard.press("/");
    assert.equal(await inCardSearch(), true);
    const searches = async () => (await callsOf(page, "paginate_cards")).map((args) => args.q);
    await page.keyboard.type("h");
    await page.clock.runFor(50);
    await page.keyboard.type("a");
    await page.clock.runFor(50);
    await page.keyboard.type("r");
    await page.clock.runFor(50);
    assert.deepEqual(await searches(), [null, "h"]);
    await page.clock.runFor(60);
    assert.deepEqual(await searches(), [null, "h", "har"]);
    await page.keyboard.type("b");
    await page.clock.runFor(250);
    assert.deepEqual(await searches(), [null, "h", "har", "harb"]);
    await page.waitForFunction(loadedIs(3));
    // "/" typed into the field is text, not the shortcut.
    await page.keyboard.type("/");
    assert.equal(await field.inputValue(), "harb/");
    await page.getByRole("button", { name: "Clear" }).click();
    assert.equal(await field.inputValue(), "");
    assert.equal(await inCardSearch(), true);
    await page.clock.runFor(50);
    await page.waitForFunction(loadedIs(9));
    await page.clock.runFor(400);
    // The cleared search applies at once; the empty search's cached page shows without a call.
    assert.deepEqual((await searches()).slice(0, 4), [null, "h", "har", "harb"]);
    assert.equal((await searches()).includes("harb/"), false);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a new search keeps the rows shown until its own page arrives", async () => {
    const opened = await openPaused(harness, "/cards", { fake: { reviewDeck: { due: 9 } } });
    const { page } = opened;
    await page.waitForFunction(loadedIs(9));
    // The fake answers on the page clock, which this test does not move far enough.
    await page.evaluate(() => {
      window.__nemloFake.delays.paginate_cards = 60_000;
    });
    await page.locator('[data-screen="cards"] input[name="q"]').fill("h");
    await page.clock.runFor(50);
    await page.waitForFunction(() => window.__nemloFake.callsOf("paginate_cards").some((call) => call.args.q === "h"));
    assert.equal(await page.locator('[data-part="card-list"] ul').getAttribute("data-count"), "9");
    assert.equal(await page.getByText("No flashcards yet").count(), 0);
    await opened.context.close();
  });

  test("with no cards the list is empty and the pane says so; with cards the pane is blank", async () => {
    const empty = await openPaused(harness, "/cards");
    await empty.page.getByText("No flashcards yet").waitFor();
    await screenshotThemes(harness, empty.page, "cards-empty");
    await expectAccessible(empty.page, "empty card list");
    await empty.context.close();

    const full = await openPaused(harness, "/cards", { fake: { reviewDeck: { due: 9 } } });
    await full.page.waitForSelector('[data-screen="cards-empty"]');
    assert.equal(await full.page.getByText("No flashcards yet").count(), 0);
    await screenshotThemes(harness, full.page, "cards-list");
    await expectAccessible(full.page, "card list");
    await full.context.close();
  });
});

describe("card page", () => {
  const cardId = "review-0001";

  test("status toggles send the pressed status once", async () => {
    const opened = await openPaused(harness, `/cards/${cardId}`, { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    const later = page.getByRole("button", { name: "Saved for later" });
    await later.waitFor();
    assert.equal(await page.getByRole("button", { name: "Learning" }).getAttribute("aria-pressed"), "true");
    await later.click();
    await page.clock.runFor(50);
    await page.waitForFunction(() =>
      document.querySelector('[aria-pressed="true"]')?.textContent?.includes("Saved for later"),
    );
    await later.click();
    await page.getByRole("button", { name: "Learning" }).click();
    await page.clock.runFor(50);
    assert.deepEqual(await callsOf(page, "set_card_status"), [
      { cardId, status: "later" },
      { cardId, status: "learning" },
    ]);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("notes: leaving saves the trimmed text, Escape restores, Ctrl+Enter leaves; blank stays unsaved", async () => {
    const opened = await openPaused(harness, `/cards/${cardId}`, { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    const note = page.getByRole("textbox", { name: "Note" });
    const saves = async () => (await callsOf(page, "update_card")).map((args) => args.cardInput);
    await note.click();
    await page.keyboard.type("   ");
    await page.keyboard.press("Tab");
    assert.deepEqual(await saves(), []);
    await note.click();
    await page.keyboard.type("  eaten at breakfast  ");
    // Shortcuts of the page do not see the field's keys.
    await page.keyboard.press("/");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Tab");
    assert.equal(await note.inputValue(), "eaten at breakfast");
    await page.clock.runFor(50);
    assert.deepEqual(await saves(), [{ id: cardId, notes: "eaten at breakfast" }]);
    await note.click();
    await page.keyboard.type(" and lunch");
    await page.keyboard.press("Escape");
    assert.equal(await note.inputValue(), "eaten at breakfast");
    assert.notEqual(await page.evaluate(() => document.activeElement?.tagName), "TEXTAREA");
    assert.equal((await saves()).length, 1);
    await note.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" daily ");
    await page.keyboard.press("Control+Enter");
    await page.clock.runFor(50);
    assert.deepEqual((await saves())[1], { id: cardId, notes: "eaten at breakfast daily" });
    assert.notEqual(await page.evaluate(() => document.activeElement?.tagName), "TEXTAREA");
    await screenshotThemes(harness, page, "card-page");
    await expectAccessible(page, "card page");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a failing note save keeps the typed text", async () => {
    const opened = await openPaused(harness, `/cards/${cardId}`, {
      fake: { reviewDeck: { due: 3 }, failures: { update_card: "database is locked" } },
    });
    const note = opened.page.getByRole("textbox", { name: "Note" });
    await note.click();
    await opened.page.keyboard.type(" kept ");
    await opened.page.keyboard.press("Tab");
    await opened.page.clock.runFor(100);
    assert.equal(await note.inputValue(), "kept");
    assert.equal((await callsOf(opened.page, "update_card")).length, 1);
    await opened.context.close();
  });

  test("delete asks first; Cancel sends nothing, Delete deletes, forgets the card and goes to the list", async () => {
    const opened = await openPaused(harness, `/cards/${cardId}`, { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    assert.equal(await page.evaluate(() => localStorage.getItem("cardId")), cardId);
    await page.getByRole("button", { name: "Unsave" }).click();
    await page.clock.runFor(50);
    const dialog = page.getByRole("dialog", { name: "Delete Card" });
    await dialog.getByText("Are you sure you want to delete this word from your saved list?").waitFor();
    await expectAccessible(page, "delete dialog");
    await screenshotThemes(harness, page, "card-delete-dialog");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await page.clock.runFor(50);
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(await callsOf(page, "delete_card"), []);
    await page.getByRole("button", { name: "Unsave" }).click();
    await page.clock.runFor(50);
    await page.getByRole("dialog", { name: "Delete Card" }).getByRole("button", { name: "Delete" }).click();
    await page.clock.runFor(50);
    await page.waitForURL(/\/cards$/);
    assert.deepEqual(await callsOf(page, "delete_card"), [{ cardId }]);
    assert.equal(await page.evaluate(() => localStorage.getItem("cardId")), null);
    await waitMovingClock(page, loadedIs(2));
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("hovering another card's link loads it ahead but keeps the remembered card", async () => {
    const opened = await openPaused(harness, `/cards/${cardId}`, { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    const other = "review-0002";
    await page.getByRole("textbox", { name: "Note" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("cardId")), cardId);
    await page.locator(`a[href$="/cards/${other}"]`).hover();
    await waitMovingClock(page, `window.__nemloFake.callsOf("show_card").some((call) => call.args.cardId === "${other}")`);
    await page.clock.runFor(50);
    assert.equal(await page.evaluate(() => localStorage.getItem("cardId")), cardId);
    assert.match(await page.evaluate(() => window.location.pathname), new RegExp(`/cards/${cardId}$`));
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a javascript: source address gives no link", async () => {
    const opened = await openPaused(harness, "/cards", { fake: { reviewDeck: { due: 3 } } });
    const { page } = opened;
    await page.evaluate((id) => {
      window.__nemloFake.state.cards.find((card) => card.id === id).original_url =
        "javascript:alert(document.cookie)";
    }, cardId);
    await page.locator(`a[href$="/cards/${cardId}"]`).first().click();
    // The context itself shows (its sentence), only without the link.
    await waitMovingClock(page, `document.querySelector('[data-part="context-sentence"]') !== null`);
    assert.equal(await page.locator('[data-part="context-link"]').count(), 0);
    assert.equal(await page.locator('a[href^="javascript:"]').count(), 0);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a card that cannot be loaded shows Unable to load card beside a usable list", async () => {
    const opened = await openPaused(harness, "/cards/nowhere", { fake: { reviewDeck: { due: 3 } } });
    await opened.page.getByText("Unable to load card").waitFor();
    assert.equal(await opened.page.locator('[data-part="card-list"] li').count(), 3);
    assert.equal(await opened.page.evaluate(loaded), 3);
    await opened.context.close();
  });
});
