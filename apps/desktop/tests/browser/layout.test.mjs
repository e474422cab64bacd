// The screens' fit in the window, in Chromium against the in-page fake: at the smallest window and
// the default one, at the base and the largest text size, the review's answer controls stay on
// screen with the card's content scrolling, and no screen can scroll sideways.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { expectNoFaults, settleAnimations } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const smallest = { width: 700, height: 500 };
const standard = { width: 736, height: 624 };

/** The scroll containers of the page that could scroll sideways. Besides what the engine reports
 *  (`scrollWidth`), a box counts when its content's border boxes and its end padding together are
 *  wider than it: the window's engine adds the padding after them, so a child pulled into the
 *  padding by a negative margin gives it a scroll bar there. */
function sidewaysScrollers() {
  const found = [];
  const scrolls = (element) => {
    const style = getComputedStyle(element);
    return ["auto", "scroll"].includes(style.overflowX) || ["auto", "scroll"].includes(style.overflowY);
  };
  const containers = [document.scrollingElement, ...[...document.querySelectorAll("body *")].filter(scrolls)];
  for (const container of containers) {
    const box = container.getBoundingClientRect();
    const style = getComputedStyle(container);
    const contentLeft = box.left + container.clientLeft;
    let right = 0;
    for (const child of container.querySelectorAll("*")) {
      if (getComputedStyle(child).position === "fixed") continue;
      const nearest = child.parentElement?.closest("*");
      let scroller = nearest;
      while (scroller && scroller !== container && !scrolls(scroller)) scroller = scroller.parentElement;
      if (scroller !== container) continue; // inside a scroll container of its own
      const rect = child.getBoundingClientRect();
      if (rect.width > 0) right = Math.max(right, rect.right - contentLeft);
    }
    const needed = Math.max(container.scrollWidth, right + parseFloat(style.paddingRight));
    if (needed > container.clientWidth + 0.5) {
      found.push(`${container.tagName.toLowerCase()}[${container.dataset.part ?? container.dataset.screen ?? container.className}] ${Math.round(needed)} > ${container.clientWidth}`);
    }
  }
  return found;
}

/** Opens the review in a mode and text size at a window size, with a session started. */
async function openReview(mode, textSize, size) {
  const opened = await harness.open("/review", { storage: { answerMode: mode, textSize }, fake: { reviewDeck: { due: 4 } } });
  await opened.page.setViewportSize(size);
  await opened.page.waitForSelector('[data-view="picker"]');
  await opened.page.keyboard.press("Enter");
  await opened.page.waitForSelector(`[data-view="${mode}"]`);
  await settleAnimations(opened.page);
  return opened;
}

async function reveal(page, mode) {
  if (mode === "flip") await page.getByRole("button", { name: "Show Answer" }).click();
  else {
    await page.locator('input[name="answer"]').fill("x");
    await page.getByRole("button", { name: "Submit" }).click();
  }
  await page.waitForSelector('[data-part="answer"]');
  // Boxes are measured where they come to rest, not part-way through a shake or a slide.
  await settleAnimations(page);
}

/** Where the answer controls and the scrolling parts are. */
const fit = (page) =>
  page.evaluate(() => {
    const main = document.querySelector("main");
    const content = document.querySelector('[data-part="card-content"]');
    const buttons = [...document.querySelectorAll('[data-part="answer-controls"] button')];
    return {
      lowestButton: Math.max(...buttons.map((button) => button.getBoundingClientRect().bottom)),
      pageScrolls: main.scrollHeight > main.clientHeight,
      contentScrolls: content.scrollHeight > content.clientHeight,
    };
  });

describe("the review at the window's sizes", () => {
  for (const size of [smallest, standard]) {
    for (const textSize of ["base", "xl"]) {
      for (const mode of ["flip", "type"]) {
        const name = `${mode} mode, text ${textSize}, ${size.width}x${size.height}`;
        test(`${name}: the answer controls stay on screen and only the card scrolls`, async () => {
          const opened = await openReview(mode, textSize, size);
          const { page } = opened;
          for (const side of ["question", "answer"]) {
            if (side === "answer") await reveal(page, mode);
            const where = await fit(page);
            assert.ok(where.lowestButton <= size.height, `${side}: a control ends at ${where.lowestButton}px`);
            assert.equal(where.pageScrolls, false, `${side}: the page scrolls`);
            assert.deepEqual(await page.evaluate(sidewaysScrollers), [], `${side}: sideways`);
          }
          // The answer side of the first card (食べる, with its context and note) is taller than
          // the card at these sizes; its content scrolls inside the card.
          if (textSize === "xl" || size === smallest) assert.equal((await fit(page)).contentScrolls, true);
          if (textSize === "xl" && size === smallest) await harness.screenshot(page, `review-${mode}-answer-smallest-xl`);
          await expectNoFaults(opened);
          await opened.context.close();
        });
      }
    }
  }
});

describe("no screen scrolls sideways at the smallest window", () => {
  const screens = [
    ["/dict/eng?q=run", '[data-part="headword"]'],
    ["/dict/eng-jpn?q=食べる", '[data-part="headword"]'],
    ["/cards", '[data-screen]'],
    ["/cards/review-0001", '[data-part="headword"]'],
    ["/settings", '[data-screen="settings-general"]'],
    ["/settings/shortcuts", '[data-screen="settings-shortcuts"]'],
    ["/onboard/dictionaries", '[data-screen="onboard-dictionaries"]'],
    ["/onboard/login", '[data-screen="onboard-login"]'],
  ];
  for (const textSize of ["base", "xl"]) {
    test(`every screen at text size ${textSize}`, async () => {
      for (const [path, ready] of screens) {
        const opened = await harness.open(path, { storage: { textSize }, fake: { reviewDeck: { due: 4 } } });
        await opened.page.setViewportSize(smallest);
        await opened.page.waitForSelector(ready);
        await settleAnimations(opened.page);
        assert.deepEqual(await opened.page.evaluate(sidewaysScrollers), [], path);
        await opened.context.close();
      }
    });
  }
});
