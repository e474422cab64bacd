// Helpers of the card and review browser tests: the page clock, the fake's call log, screenshots
// in both themes and the accessibility scan.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

/** The page clock's start: a Monday morning. */
export const startTime = Date.parse("2026-01-05T09:00:00Z");

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const callsOf = (page, cmd) =>
  page.evaluate((name) => window.__nemloFake.callsOf(name).map((call) => call.args), cmd);

export async function expectNoFaults({ page, pageErrors }) {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

/** Opens a page on the page clock, then stops the clock so that a test moves time itself. */
export async function openPaused(harness, path, options = {}) {
  const opened = await harness.open(path, { clock: startTime, ...options });
  await opened.page.waitForFunction(() => document.querySelector("[data-screen]") !== null);
  await opened.page.clock.pauseAt(startTime + 60_000);
  await opened.page.clock.runFor(50);
  return opened;
}

/** Waits for a page expression to hold, moving the page clock on in frames meanwhile (effects and
 *  timers of the page run only when it moves). */
export async function waitMovingClock(page, expression, frames = 300) {
  for (let frame = 0; frame < frames; frame++) {
    if (await page.evaluate(expression)) return;
    await page.clock.runFor(16);
  }
  assert.fail(`still not true after ${frames} frames: ${expression}`);
}

/** Waits until the colour transitions of a theme change have ended: they run on the real clock,
 *  and a screenshot or the scan must see the theme's final colours. */
const transitionsEnded = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation instanceof CSSTransition)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );

/** Screenshots of the page as it is, in the light and in the dark theme. */
export async function screenshotThemes(harness, page, name) {
  const original = await page.evaluate(() => document.body.className);
  for (const theme of ["light", "dark"]) {
    await page.evaluate((cls) => {
      document.body.classList.remove("light", "dark");
      document.body.classList.add(cls);
    }, theme);
    await transitionsEnded(page);
    await harness.screenshot(page, `${name}-${theme}`);
  }
  await page.evaluate((cls) => {
    document.body.className = cls;
  }, original);
}

/** Runs the accessibility scan on the screen (the page's main part) in both themes; fails on serious or critical findings.
 *  The scan waits on timers, so it moves the page clock on; returns by how many milliseconds. */
export async function expectAccessible(page, where) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  let advanced = 0;
  for (const theme of ["light", "dark"]) {
    await page.evaluate((cls) => {
      document.body.classList.remove("light", "dark");
      document.body.classList.add(cls);
    }, theme);
    await transitionsEnded(page);
    await page.evaluate(() => {
      window.__axeFound = undefined;
      // The screen itself; the title bar above it is scanned with its own screens.
      window.axe.run({ include: [["main"]] }, { resultTypes: ["violations"] }).then((result) => {
        window.__axeFound = result.violations
          .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
          .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
      });
    });
    let found;
    while ((found = await page.evaluate(() => window.__axeFound)) === undefined) {
      await page.clock.runFor(10);
      advanced += 10;
    }
    assert.deepEqual(found, [], `${where} (${theme})`);
  }
  await page.evaluate(() => {
    document.body.classList.remove("dark");
    document.body.classList.add("light");
  });
  return advanced;
}
