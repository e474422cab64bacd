// Helpers of the screen tests: the fake's calls and events, the accessibility scan, and the
// screenshots of a screen in both themes and both languages. The tests reach the program only
// through `window.__nemlo` (and the fake's controls where a test plays the program's part).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const callsOf = (page, cmd) =>
  page.evaluate((name) => window.__nemloFake.callsOf(name).map((call) => call.args), cmd);
export const emit = (page, event, payload) =>
  page.evaluate(([name, data]) => window.__nemloFake.emit(name, data), [event, payload]);
export const pathOf = (page) => page.evaluate(() => window.location.pathname + window.location.search);
export const stored = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);

/** Waits until the fake has received `count` calls of `cmd`; returns their arguments. */
export async function waitForCalls(page, cmd, count = 1) {
  await page.waitForFunction(([name, n]) => window.__nemloFake.callsOf(name).length >= n, [cmd, count]);
  return callsOf(page, cmd);
}

export async function expectNoFaults({ page, pageErrors }) {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

/** Brings every transition and animation that has an end to its end state, so what is read next
 *  is what the screen settles on, however slow the machine; endless ones (spinners) run on. */
export async function settleAnimations(page) {
  await page.evaluate(() => {
    for (const animation of document.getAnimations()) {
      if (animation.effect?.getComputedTiming().endTime !== Infinity) animation.finish();
    }
  });
}

/** Runs axe-core over the settled page; fails on any serious or critical violation. */
export async function expectAccessible(page, label) {
  await settleAnimations(page);
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  assert.deepEqual(violations, [], `${label}: ${violations.join("; ")}`);
}

export const variants = [
  { suffix: "light-en", storage: { theme: "light", locale: "en" } },
  { suffix: "dark-en", storage: { theme: "dark", locale: "en" } },
  { suffix: "light-ja", storage: { theme: "light", locale: "ja" } },
  { suffix: "dark-ja", storage: { theme: "dark", locale: "ja" } },
];

/** Opens a screen in each theme and language, waits for `ready`, optionally acts, scans it and
 *  writes its screenshot `<name>-<theme>-<language>.png`. */
export async function captureScreen(harness, name, path, { fake = {}, storage = {}, ready, act } = {}) {
  for (const variant of variants) {
    const opened = await harness.open(path, { fake, storage: { ...storage, ...variant.storage } });
    const { page } = opened;
    if (variant.storage.locale === "ja") await page.waitForSelector("html[data-locale=ja]");
    if (ready) await ready(page);
    if (act) await act(page);
    await page.evaluate(() => document.fonts.ready);
    await expectAccessible(page, `${name} ${variant.suffix}`);
    await harness.screenshot(page, `${name}-${variant.suffix}`);
    await expectNoFaults(opened);
    await opened.context.close();
  }
}
