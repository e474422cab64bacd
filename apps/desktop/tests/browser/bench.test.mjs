// Benchmarks of the card list and the review, reported and never asserted: the card list with
// 5,000 cards scrolled to its end (script time of every frame, from a Chromium trace) and a review
// of 200 cards (the task of each key press, in which the view changes, and all work until the
// next key). The figures go
// to the test output and to test-results/bench-cards-review.json. They run only when asked for
// (`npm run bench:browser`, which sets NEMLO_BENCH=1); the test suite skips them.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { screenshotDir, startHarness } from "./harness.mjs";
import { startTime } from "./review-helpers.mjs";

const skip = process.env.NEMLO_BENCH === "1" ? false : "benchmarks run with npm run bench:browser";

let harness;
const figures = {};
before(async () => {
  if (!skip) harness = await startHarness();
});
after(async () => {
  if (skip) return;
  await harness?.stop();
  writeFileSync(join(screenshotDir, "..", "bench-cards-review.json"), `${JSON.stringify(figures, null, 2)}\n`);
});

const scriptEvents = new Set([
  "FunctionCall",
  "EvaluateScript",
  "TimerFire",
  "FireAnimationFrame",
  "EventDispatch",
  "RunMicrotasks",
  "V8.Execute",
  "IntersectionObserverController::computeIntersections",
  "ParseHTML",
]);

/** The events of the page's main thread: the renderer main thread with the most events. */
function mainThreadEvents(events) {
  const mains = events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const count = (main) => events.filter((e) => e.pid === main.pid && e.tid === main.tid).length;
  const main = mains.sort((a, b) => count(b) - count(a))[0];
  return events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
}

/** Script time of each frame of the page's main thread, from trace events. */
function scriptPerFrame(events) {
  const onMain = mainThreadEvents(events);
  const frames = onMain.filter((e) => e.name === "BeginMainThreadFrame").map((e) => e.ts).sort((a, b) => a - b);
  // Only outermost script slices count, so nested calls are not counted twice.
  const slices = onMain
    .filter((e) => e.ph === "X" && scriptEvents.has(e.name) && e.dur > 0)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const outer = [];
  let end = -1;
  for (const slice of slices) {
    if (slice.ts >= end) {
      outer.push(slice);
      end = slice.ts + slice.dur;
    }
  }
  const perFrame = new Array(frames.length + 1).fill(0);
  let frame = 0;
  for (const slice of outer) {
    while (frame < frames.length && frames[frame] <= slice.ts) frame++;
    perFrame[frame] += slice.dur / 1000;
  }
  return perFrame;
}

/** For each key press: the duration of the task that handled it (the view changes within it) and
 *  all main-thread task time until the next key press (effects, grading, refetches). */
function keyPressWork(events) {
  const onMain = mainThreadEvents(events);
  const tasks = onMain.filter((e) => e.ph === "X" && e.name === "ThreadControllerImpl::RunTask").sort((a, b) => a.ts - b.ts);
  const presses = onMain
    .filter((e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown")
    .sort((a, b) => a.ts - b.ts);
  const keyTasks = [];
  const busyUntilNext = [];
  presses.forEach((press, at) => {
    const task = tasks.find((candidate) => candidate.ts <= press.ts && candidate.ts + candidate.dur >= press.ts);
    if (!task) return;
    keyTasks.push(task.dur / 1000);
    const until = presses[at + 1]?.ts ?? Infinity;
    const busy = tasks.filter((candidate) => candidate.ts >= task.ts && candidate.ts < until);
    busyUntilNext.push(busy.reduce((sum, candidate) => sum + candidate.dur, 0) / 1000);
  });
  return { keyTasks, busyUntilNext };
}

async function traced(page, work) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline.frame,v8.execute,toplevel",
    transferMode: "ReportEvents",
  });
  await work();
  await cdp.send("Tracing.end");
  await done;
  return events;
}

const summarise = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { count: sorted.length, median: +at(0.5).toFixed(2), p95: +at(0.95).toFixed(2), max: +at(1).toFixed(2) };
};

test("card list: 5,000 cards scrolled to the end", { skip }, async (t) => {
  const savedCards = Array.from({ length: 5000 }, (_, at) => `bench-${String(at).padStart(5, "0")}`);
  const opened = await harness.open("/cards", { fake: { savedCards } });
  const { page } = opened;
  const loaded = () => document.querySelector('[data-part="card-list"] ul')?.getAttribute("data-count");
  await page.waitForFunction(`(${loaded})() === "50"`);
  // Wheel input from outside the page, so that no driver script of ours runs in its frames.
  await page.mouse.move(120, 300);
  const atEnd = () =>
    page.evaluate(() => {
      const list = document.querySelector('[data-part="card-list"]');
      const rows = list.querySelector("ul").getAttribute("data-count");
      return rows === "5000" && list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
    });
  const events = await traced(page, async () => {
    for (let wheel = 0; wheel < 2000; wheel++) {
      await page.mouse.wheel(0, 400);
      if (wheel % 20 === 19 && (await atEnd())) break;
    }
  });
  writeFileSync(join(screenshotDir, "..", "bench-card-list.trace.json"), JSON.stringify({ traceEvents: events }));
  const perFrame = scriptPerFrame(events);
  figures.cardListScroll = { ...summarise(perFrame), framesOver16ms: perFrame.filter((ms) => ms >= 16).length };
  t.diagnostic(`card list scroll, script ms per frame: ${JSON.stringify(figures.cardListScroll)}`);
  await opened.context.close();
});

test("review: 200 cards, flip and grade", { skip }, async (t) => {
  const opened = await harness.open("/review", { clock: startTime, fake: { reviewDeck: { due: 200 } } });
  const { page } = opened;
  await page.waitForSelector('[data-view="picker"]');
  await page.clock.pauseAt(startTime + 60_000);
  await page.keyboard.press("Enter");
  await page.clock.runFor(300);
  const events = await traced(page, async () => {
    for (let card = 0; card < 200; card++) {
      await page.keyboard.press("Enter");
      await page.clock.runFor(50);
      await page.keyboard.press(card % 3 === 0 ? "ArrowLeft" : "ArrowRight");
      await page.clock.runFor(300);
    }
  });
  await page.waitForSelector('[data-view="complete"]');
  writeFileSync(join(screenshotDir, "..", "bench-review.trace.json"), JSON.stringify({ traceEvents: events }));
  const { keyTasks, busyUntilNext } = keyPressWork(events);
  figures.reviewTransitions = { keyPressTask: summarise(keyTasks), mainThreadUntilNextKey: summarise(busyUntilNext) };
  t.diagnostic(`review, ms of the key press's task: ${JSON.stringify(figures.reviewTransitions.keyPressTask)}`);
  t.diagnostic(
    `review, ms of main-thread work from a key press to the next: ${JSON.stringify(figures.reviewTransitions.mainThreadUntilNextKey)}`,
  );
  await opened.context.close();
});
