// The built interface in Chromium, against the in-page fake of the program: start-up, every route,
// a command's reply and error, the events, and the page's policy. Each case leaves a screenshot.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { startTime } from "./review-helpers.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const callsOf = (page, cmd) =>
  page.evaluate((name) => window.__nemloFake.callsOf(name).map((call) => call.args), cmd);
const emit = (page, event, payload) =>
  page.evaluate(([name, data]) => window.__nemloFake.emit(name, data), [event, payload]);
const path = (page) => page.evaluate(() => window.location.pathname + window.location.search);

async function expectNoFaults({ page, pageErrors }) {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

const cardId = "0b7f9a52-3f0e-4d1c-8f7e-1c2d3e4f5a6b";

describe("start-up", () => {
  test("with no enabled dictionary the first screen is the onboarding language", async () => {
    const opened = await harness.open("/", { fake: { state: { dictionaries: [] } } });
    await opened.page.waitForSelector('[data-screen="onboard-locale"]');
    assert.equal(await path(opened.page), "/onboard/locale");
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "startup-onboarding");
    await opened.context.close();
  });

  test("with dictionaries it opens the stored dictionary, and runs its start-up calls once", async () => {
    for (const [storage, expected] of [
      [{}, "/dict/eng"],
      [{ lang: "jpn" }, "/dict/jpn"],
    ]) {
      const opened = await harness.open("/", { storage });
      await opened.page.waitForSelector('[data-screen="dictionary"]');
      assert.equal(await path(opened.page), expected);
      await opened.page.waitForFunction(() => window.__nemloFake.callsOf("create_or_update_install").length > 0);
      assert.equal((await callsOf(opened.page, "fetch_and_update_account")).length, 1);
      assert.equal((await callsOf(opened.page, "create_or_update_install")).length, 1);
      assert.equal((await callsOf(opened.page, "get_settings")).length, 1);
      // Signed out: no time-zone report.
      assert.deepEqual(await callsOf(opened.page, "update_account"), []);
      await expectNoFaults(opened);
      if (expected === "/dict/eng") await harness.screenshot(opened.page, "startup-dictionary");
      await opened.context.close();
    }
  });

  test("a failing dictionary list counts as dictionaries present", async () => {
    const opened = await harness.open("/", { fake: { failures: { list_dictionaries: "database is locked" } } });
    await opened.page.waitForURL(/\/dict\/eng$/);
    // The dictionary screen itself, not the error screen under the right URL.
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await opened.context.close();
  });

  test("malformed stored values fall back to their defaults", async () => {
    const opened = await harness.open("/", {
      storage: { voices: "{", sessionBudget: "abc", theme: "blue", textSize: "huge", lang: "" },
    });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    assert.equal(await path(opened.page), "/dict/eng");
    assert.equal(await opened.page.evaluate(() => document.body.className), "light");
    assert.equal(await opened.page.evaluate(() => document.documentElement.style.fontSize), "16px");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("the stored theme's class is on the body and the controls the engine draws follow it", async () => {
    const opened = await harness.open("/", { storage: { theme: "dark" } });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    assert.equal(await opened.page.evaluate(() => document.body.className), "dark");
    // Without it a select's box stays light under the dark theme's white text.
    assert.equal(await opened.page.evaluate(() => getComputedStyle(document.body).colorScheme), "dark");
    await harness.screenshot(opened.page, "startup-dark");
    await opened.context.close();
  });

  test("signed in, the time zone is reported once and remembered", async () => {
    const account = { email: "kim@example.com", username: "kim" };
    const opened = await harness.open("/", { fake: { state: { account } }, clock: startTime });
    await opened.page.waitForFunction(() => localStorage.getItem("reportedTimeZone") !== null);
    const zone = await opened.page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    assert.deepEqual(await callsOf(opened.page, "update_account"), [{ timeZone: zone }]);
    await opened.page.reload();
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    // The report is decided on the account's reply; any later timers run too before the check.
    await opened.page.waitForFunction(() =>
      window.__nemloFake.answered.some((call) => call.cmd === "fetch_and_update_account"),
    );
    await opened.page.clock.runFor(5_000);
    assert.deepEqual(await callsOf(opened.page, "update_account"), []);
    await opened.context.close();
  });

  test("the dictionary status read at start is shown as the download sheet", async () => {
    const syncStatus = { provisioned: false, phase: "downloading", downloaded_mb: 45, total_mb: 120, error: null };
    const opened = await harness.open("/dict/eng", { fake: { state: { syncStatus } } });
    const sheet = opened.page.getByRole("status");
    await sheet.getByText("Downloading the dictionary... 38%").waitFor();
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "startup-downloading");
    await opened.context.close();
  });

  test("a status event that arrives before the start-up reply wins", async () => {
    const syncStatus = { provisioned: true, phase: "idle", downloaded_mb: null, total_mb: null, error: null };
    // The reply waits a minute of the page's clock, which only the test moves that far.
    const opened = await harness.open("/dict/eng", {
      fake: { state: { syncStatus }, delays: { get_dictionary_sync_status: 60_000 } },
      clock: startTime,
    });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await emit(opened.page, "dictionary_sync_status", { ...syncStatus, provisioned: false, phase: "installing" });
    await opened.page.getByText("Installing the dictionary...").waitFor();
    const answered = () => window.__nemloFake.answered.some((call) => call.cmd === "get_dictionary_sync_status");
    assert.equal(await opened.page.evaluate(answered), false);
    await opened.page.clock.runFor(61_000);
    await opened.page.waitForFunction(answered);
    assert.equal(await opened.page.getByText("Installing the dictionary...").count(), 1);
    await harness.screenshot(opened.page, "startup-installing");
    await opened.context.close();
  });

  test("the Japanese catalogue is loaded when the stored locale is Japanese", async () => {
    const opened = await harness.open("/no/such/page", { storage: { locale: "ja" } });
    await opened.page.getByRole("heading", { name: "予期しないエラー" }).waitFor();
    await harness.screenshot(opened.page, "startup-japanese");
    await opened.context.close();
  });
});

describe("routes", () => {
  const routes = [
    ["/dict/eng", "dictionary", "route-dictionary"],
    ["/cards", "cards-empty", "route-cards"],
    [`/cards/${cardId}`, "card", "route-card"],
    ["/review", "review", "route-review"],
    ["/settings", "settings-general", "route-settings"],
    ["/settings/shortcuts", "settings-shortcuts", "route-settings-shortcuts"],
    ["/onboard/locale", "onboard-locale", "route-onboard-locale"],
    ["/onboard/dictionaries", "onboard-dictionaries", "route-onboard-dictionaries"],
    ["/onboard/login", "onboard-login", "route-onboard-login"],
  ];
  for (const [route, screen, shot] of routes) {
    test(`${route} starts on its screen`, async () => {
      const opened = await harness.open(route, { fake: { savedCards: [cardId] } });
      await opened.page.waitForSelector(`[data-screen="${screen}"]`);
      assert.equal(await path(opened.page), route);
      await expectNoFaults(opened);
      await harness.screenshot(opened.page, shot);
      await opened.context.close();
    });
  }

  test("the card route remembers the card, and its loader asks for it", async () => {
    const opened = await harness.open(`/cards/${cardId}`, { fake: { savedCards: [cardId] } });
    await opened.page.waitForSelector('[data-screen="card"]');
    assert.equal(await opened.page.evaluate(() => localStorage.getItem("cardId")), cardId);
    assert.deepEqual(await callsOf(opened.page, "show_card"), [{ cardId: cardId }]);
    await opened.context.close();
  });

  test("signed in, the sign-in route goes to the dictionary", async () => {
    const account = { email: "kim@example.com", username: "kim" };
    const opened = await harness.open("/onboard/login", { fake: { state: { account } } });
    await opened.page.waitForURL(/\/dict\/eng$/);
    await opened.context.close();
  });

  test("a path that matches no route shows the error screen with Page not found", async () => {
    const opened = await harness.open("/nowhere");
    await opened.page.getByRole("heading", { name: "Unexpected Error" }).waitFor();
    await opened.page.getByText("Page not found").waitFor();
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "error-not-found");
    await opened.page.getByRole("link", { name: "Reload" }).click();
    await opened.page.waitForURL(/\/dict\/eng$/);
    await opened.context.close();
  });
});

describe("commands", () => {
  test("a search sends lang and q, and visiting a dictionary stores it", async () => {
    const opened = await harness.open("/dict/jpn?q=%E9%A3%9F");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    assert.deepEqual(await callsOf(opened.page, "paginate_entries"), [{ lang: "jpn", q: "食" }]);
    assert.equal(await opened.page.evaluate(() => localStorage.getItem("lang")), "jpn");
    await opened.context.close();
  });

  test("an empty search sends no command", async () => {
    const opened = await harness.open("/dict/eng");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    assert.deepEqual(await callsOf(opened.page, "paginate_entries"), []);
    await opened.context.close();
  });

  test("a failing search shows the error screen with the command's error text", async () => {
    const opened = await harness.open("/dict/eng?q=run", {
      fake: { failures: { paginate_entries: "no such table: dict.entries" } },
    });
    await opened.page.getByRole("heading", { name: "Unexpected Error" }).waitFor();
    await opened.page.getByText("no such table: dict.entries").waitFor();
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "error-command");
    await opened.context.close();
  });
});

describe("events", () => {
  test("db_changed refetches the queries in use and reloads the settings", async () => {
    const opened = await harness.open("/dict/eng?q=ru");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await opened.page.waitForFunction(() => window.__nemloFake.callsOf("get_settings").length === 1);
    const searches = (await callsOf(opened.page, "paginate_entries")).length;
    await emit(opened.page, "db_changed", null);
    await opened.page.waitForFunction(
      (before) => window.__nemloFake.callsOf("paginate_entries").length > before,
      searches,
    );
    await opened.page.waitForFunction(() => window.__nemloFake.callsOf("get_settings").length === 2);
    await opened.context.close();
  });

  test("the first provisioned status refreshes, a second one does not", async () => {
    const syncStatus = { provisioned: false, phase: "downloading", downloaded_mb: 0, total_mb: 10, error: null };
    const opened = await harness.open("/dict/eng?q=ru", { fake: { state: { syncStatus } }, clock: startTime });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await opened.page.getByText("Downloading the dictionary...").waitFor();
    const count = async () => (await callsOf(opened.page, "paginate_entries")).length;
    const before = await count();
    const done = { ...syncStatus, provisioned: true, phase: "idle" };
    await emit(opened.page, "dictionary_sync_status", done);
    await opened.page.waitForFunction((n) => window.__nemloFake.callsOf("paginate_entries").length > n, before);
    const afterFirst = await count();
    await emit(opened.page, "dictionary_sync_status", done);
    // Whatever the second status set off has run once the page's clock has moved on.
    await opened.page.clock.runFor(5_000);
    assert.equal(await count(), afterFirst);
    assert.equal(await opened.page.getByRole("status").count(), 0);
    await opened.context.close();
  });

  test("a deep link to /settings is logged and navigates there", async () => {
    const opened = await harness.open("/dict/eng");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await emit(opened.page, "deep_link", {
      url: "nemlo://open/settings?code=SECRET&state=S#top",
      path: "/settings",
    });
    await opened.page.waitForSelector('[data-screen="settings-general"]');
    assert.deepEqual(await callsOf(opened.page, "log"), [
      { level: "info", data: { url: "nemlo://open/settings#top", path: "/settings", event: "deep_link" } },
    ]);
    await opened.context.close();
  });

  test("window focus refetches stale queries in use", async () => {
    const opened = await harness.open("/dict/eng");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    const before = (await callsOf(opened.page, "list_cards_for_review")).length;
    await opened.page.evaluate(() => {
      window.__nemloFake.setFocus(false);
      window.__nemloFake.setFocus(true);
    });
    // The review queue is stale at once (freshness 0) and used by the application layout.
    await opened.page.waitForFunction(
      (n) => window.__nemloFake.callsOf("list_cards_for_review").length > n,
      before,
    );
    await opened.context.close();
  });
});

describe("build output", () => {
  test("is the entry page, one application module, one style sheet and the Japanese catalogue", () => {
    const dist = fileURLToPath(new URL("../../dist", import.meta.url));
    const files = [
      ...readdirSync(dist).filter((name) => name !== "assets"),
      ...readdirSync(`${dist}/assets`).map((name) => `assets/${name}`),
    ].sort();
    assert.equal(files.length, 4, files.join(", "));
    // The hashes decide the order of the names, so each kind is looked up on its own.
    for (const pattern of [/^assets\/index-[\w-]+\.css$/, /^assets\/index-[\w-]+\.js$/, /^assets\/ja-[\w-]+\.js$/, /^index\.html$/]) {
      assert.equal(files.filter((name) => pattern.test(name)).length, 1, `${pattern} in ${files.join(", ")}`);
    }
  });
});

describe("page services", () => {
  test("right-click shows Copy and copies the clicked element's text", async () => {
    const opened = await harness.open("/nowhere");
    const message = opened.page.getByText("Page not found");
    await message.click({ button: "right" });
    await opened.page.waitForFunction(() => window.__nemloFake.menus.length === 1);
    assert.deepEqual(await opened.page.evaluate(() => window.__nemloFake.menus[0]), [{ id: "copy", label: "Copy" }]);
    await opened.page.waitForFunction(async () => (await navigator.clipboard.readText()) === "Page not found");
    await opened.context.close();
  });

  test("Ctrl+= and Ctrl+- step the text size", async () => {
    const opened = await harness.open("/dict/eng", { storage: { textSize: "lg" } });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    const size = (px) =>
      opened.page.waitForFunction((want) => document.documentElement.style.fontSize === want, px);
    await size("18px");
    await opened.page.keyboard.press("Control+Equal");
    await size("20px");
    await opened.page.keyboard.press("Control+Equal");
    await opened.page.keyboard.press("Control+Minus");
    await size("18px");
    assert.equal(await opened.page.evaluate(() => localStorage.getItem("textSize")), "lg");
    await opened.context.close();
  });

  test("the page carries a policy that forbids inline script", async () => {
    const opened = await harness.open("/dict/eng");
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    const policy = await opened.page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.match(policy, /script-src 'self'(;|$)/);
    const ran = await opened.page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return window.__inlineRan === true;
    });
    assert.equal(ran, false);
    await opened.context.close();
  });
});
