// Benchmarks of the card list and the review, reported and never asserted. Both read a Chromium
// trace of the page's main thread and count thread CPU time (the trace's `tdur`), not wall time,
// so a loaded machine that takes the CPU away from the page does not add to the figures; garbage
// collection inside script is counted apart, and compositor and raster threads not at all.
// - The card list with 5,000 cards scrolled to its end by wheel input: the script time of each
//   frame (the outermost script slices between two frame starts, less the collections in them).
// - A review of 200 cards in flip mode, on the real clock: each transition (all main-thread work
//   from a key press to the next: the session's change, the new view drawn, its effects, the
//   grade and its refetches, style, layout and paint; not the engine's housekeeping tasks), and
//   the key press's task on its own.
// Wall-time figures stand beside them for comparison. The figures go to the test output and to
// test-results/bench-cards-review.json, the traces to test-results/bench-*.trace.json (they open
// in Chromium's performance panel). They run only when asked for (`npm run bench:browser`, which
// sets NEMLO_BENCH=1); the test suite skips them.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { screenshotDir, startHarness } from "./harness.mjs";

const skip = process.env.NEMLO_BENCH === "1" ? false : "benchmarks run with npm run bench:browser";
const resultsDir = join(screenshotDir, "..");

let harness;
const figures = {};
before(async () => {
  if (!skip) harness = await startHarness();
});
after(async () => {
  if (skip) return;
  await harness?.stop();
  writeFileSync(join(resultsDir, "bench-cards-review.json"), `${JSON.stringify(figures, null, 2)}\n`);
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
const isCollection = (name) => /^(MinorGC|MajorGC|V8\.GC|BlinkGC)/.test(name);
/** Tasks of the engine's own housekeeping: the heaps' marking, sweeping and memory reclaim, and
 *  Chromium's form-filling agent, which the program's webview does not have. */
const isHousekeeping = (task) => /\/heap\/|partition_alloc|autofill/.test(task.args?.src_file ?? "");

/** The events of the page's main thread (the renderer main thread with the most events), by
 *  start time: complete events (slices) and the instant events that start frames. */
function mainThreadEvents(events) {
  const mains = events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const count = (main) => events.filter((e) => e.pid === main.pid && e.tid === main.tid).length;
  const main = mains.sort((a, b) => count(b) - count(a))[0];
  return events
    .filter((e) => main && e.pid === main.pid && e.tid === main.tid)
    .filter((e) => e.ph === "X" || e.name === "BeginMainThreadFrame")
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
}

/** The events not nested in another event of the list (the list sorted by start). */
function outermost(list) {
  const outer = [];
  let end = -1;
  for (const event of list) {
    if (event.ts >= end) {
      outer.push(event);
      end = event.ts + event.dur;
    }
  }
  return outer;
}

const ms = (micros) => micros / 1000;
const cpu = (event) => event.tdur ?? event.dur;

/** Thread time of the collections that run inside `slice`. */
function collectionsIn(slice, collections) {
  let total = 0;
  for (const gc of collections) {
    if (gc.ts >= slice.ts + slice.dur) break;
    if (gc.ts >= slice.ts) total += cpu(gc);
  }
  return total;
}

/** Per frame: script thread time less collections, the collections, and script wall time. */
function scriptPerFrame(events) {
  const onMain = mainThreadEvents(events);
  const frames = onMain.filter((e) => e.name === "BeginMainThreadFrame").map((e) => e.ts);
  const collections = outermost(onMain.filter((e) => e.ph === "X" && isCollection(e.name)));
  const slices = outermost(onMain.filter((e) => e.ph === "X" && scriptEvents.has(e.name) && e.dur > 0));
  const perFrame = Array.from({ length: frames.length + 1 }, () => ({ script: 0, gc: 0, wall: 0 }));
  let frame = 0;
  for (const slice of slices) {
    while (frame < frames.length && frames[frame] <= slice.ts) frame++;
    const gc = collectionsIn(slice, collections);
    perFrame[frame].script += ms(Math.max(0, cpu(slice) - gc));
    perFrame[frame].gc += ms(gc);
    perFrame[frame].wall += ms(slice.dur);
  }
  return perFrame;
}

/** Per key press: the thread time (less collections) of every main-thread task from the key's
 *  own until the next key press: the new view drawn, its effects, the grade and the refetches it
 *  sets off, and the frames that show them. The key's task on its own and its wall time beside. */
function transitions(events) {
  const onMain = mainThreadEvents(events);
  const tasks = onMain.filter((e) => e.name === "ThreadControllerImpl::RunTask");
  const collections = outermost(onMain.filter((e) => e.ph === "X" && isCollection(e.name)));
  const counted = tasks.filter((task) => !isHousekeeping(task));
  const presses = onMain.filter((e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown");
  const work = (task) => Math.max(0, cpu(task) - collectionsIn(task, collections));
  const taskAt = (ts) => tasks.find((task) => task.ts <= ts && task.ts + task.dur >= ts);
  const rows = [];
  presses.forEach((press, at) => {
    const task = taskAt(press.ts);
    if (!task) return;
    const until = presses[at + 1]?.ts ?? task.ts + 300_000;
    const following = counted.filter((other) => other.ts >= task.ts && other.ts < until);
    rows.push({
      transition: ms(following.reduce((sum, other) => sum + work(other), 0)),
      keyTask: ms(work(task)),
      keyTaskWall: ms(task.dur),
    });
  });
  return rows;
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
  await work(cdp);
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
  const list = '[data-part="card-list"]';
  await page.waitForFunction(`document.querySelector('${list} ul')?.getAttribute("data-count") === "50"`);
  // Wheel input from outside the page; the loop reads the row count through the inspector's DOM
  // domain, so that no driver script runs in the page's frames.
  await page.mouse.move(120, 300);
  const events = await traced(page, async (cdp) => {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: `${list} ul` });
    const rows = async () => {
      const { attributes } = await cdp.send("DOM.getAttributes", { nodeId });
      return attributes[attributes.indexOf("data-count") + 1];
    };
    let after = -1;
    for (let wheel = 0; wheel < 2000 && after !== 0; wheel++) {
      await page.mouse.wheel(0, 400);
      // Once every card is in the list, a few more wheels reach its end.
      if (after > 0) after--;
      else if (after < 0 && wheel % 20 === 19 && (await rows()) === "5000") after = 30;
    }
  });
  const atEnd = await page.evaluate((selector) => {
    const element = document.querySelector(selector);
    return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
  }, list);
  if (!atEnd) t.diagnostic("the list did not reach its end");
  writeFileSync(join(resultsDir, "bench-card-list.trace.json"), JSON.stringify({ traceEvents: events }));
  const perFrame = scriptPerFrame(events);
  figures.cardListScroll = {
    scriptMsPerFrame: summarise(perFrame.map((f) => f.script)),
    framesOver16ms: perFrame.filter((f) => f.script >= 16).length,
    collectionMsPerFrame: summarise(perFrame.map((f) => f.gc)),
    wallScriptMsPerFrame: summarise(perFrame.map((f) => f.wall)),
    wallFramesOver16ms: perFrame.filter((f) => f.wall >= 16).length,
  };
  t.diagnostic(`card list scroll: ${JSON.stringify(figures.cardListScroll)}`);
  await opened.context.close();
});

test("review: 200 cards, flip and grade", { skip }, async (t) => {
  // On the real clock, so that the view's effects and frames run when they would in the window;
  // the waits between keys pass the 250 ms guard and let each transition settle.
  const opened = await harness.open("/review", { fake: { reviewDeck: { due: 200 } } });
  const { page } = opened;
  await page.waitForSelector('[data-view="picker"]');
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));
  await page.keyboard.press("Enter");
  await settle();
  const events = await traced(page, async () => {
    for (let card = 0; card < 200; card++) {
      await page.keyboard.press("Enter");
      await settle();
      await page.keyboard.press(card % 3 === 0 ? "ArrowLeft" : "ArrowRight");
      await settle();
    }
  });
  await page.waitForSelector('[data-view="complete"]');
  writeFileSync(join(resultsDir, "bench-review.trace.json"), JSON.stringify({ traceEvents: events }));
  const rows = transitions(events);
  figures.reviewTransitions = {
    transitionMs: summarise(rows.map((row) => row.transition)),
    transitionsOver50ms: rows.filter((row) => row.transition >= 50).length,
    keyPressTaskMs: summarise(rows.map((row) => row.keyTask)),
    wallKeyPressTaskMs: summarise(rows.map((row) => row.keyTaskWall)),
  };
  t.diagnostic(`review: ${JSON.stringify(figures.reviewTransitions)}`);
  await opened.context.close();
});
