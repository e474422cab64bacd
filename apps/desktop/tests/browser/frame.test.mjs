// The title bar and shortcuts, the dictionary download and application updates, onboarding and
// sign-in, in Chromium against the in-page fake, with screenshots and an accessibility scan.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { callsOf, captureScreen, expectNoFaults, pathOf, stored, waitForCalls } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const account = { email: "aiko@example.com", username: "aiko" };
const open = (path, options) => harness.open(path, options);
const cardIds = (count) => Array.from({ length: count }, (_, at) => `0b7f9a52-3f0e-4d1c-8f7e-${String(at).padStart(12, "0")}`);
const backButton = (page) => page.getByRole("button", { name: "Back", exact: true });
const forwardButton = (page) => page.getByRole("button", { name: "Forward", exact: true });
const status = (page, value) => page.evaluate((s) => window.__nemloFake.emitSyncStatus(s), value);
const commandOrder = (page, names) =>
  page.evaluate((wanted) => window.__nemloFake.calls.filter((c) => wanted.includes(c.cmd)).map((c) => [c.cmd, c.args]), names);

describe("title bar", () => {
  test("back and forward follow the history from the start", async () => {
    const opened = await open("/dict/eng");
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    assert.equal(await backButton(page).isDisabled(), true);
    assert.equal(await forwardButton(page).isDisabled(), true);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.waitForSelector('[data-screen="settings-general"]');
    assert.equal(await backButton(page).isDisabled(), false);
    await backButton(page).click();
    await page.waitForSelector('[data-part="start"]');
    assert.equal(await forwardButton(page).isDisabled(), false);
    assert.equal(await backButton(page).isDisabled(), true);
    await page.keyboard.press("Control+]");
    await page.waitForSelector('[data-screen="settings-general"]');
    await page.keyboard.press("Control+[");
    await page.waitForSelector('[data-part="start"]');
    // A new page drops what lay ahead.
    await page.getByRole("link", { name: "Review", exact: true }).click();
    await page.waitForURL(/\/review$/);
    assert.equal(await forwardButton(page).isDisabled(), true);
    assert.equal(await backButton(page).isDisabled(), false);
    await harness.screenshot(page, "titlebar-history");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("Ctrl+F focuses and selects the search; Escape leaves it; Ctrl+1/2/3 navigate once per press", async () => {
    const [remembered] = cardIds(1);
    const opened = await open("/dict/eng?q=run", { fake: { savedCards: [remembered] } });
    const { page } = opened;
    await page.waitForSelector('[data-part="headword"]');
    await page.keyboard.press("Control+f");
    assert.deepEqual(
      await page.evaluate(() => [document.activeElement.id, window.getSelection().toString() || document.activeElement.value.slice(document.activeElement.selectionStart, document.activeElement.selectionEnd)]),
      ["titlebar-search", "run"],
    );
    await page.keyboard.press("Escape");
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), "titlebar-search");

    await page.keyboard.press("Control+3");
    await page.waitForURL(/\/settings$/);
    await page.keyboard.press("Control+1");
    await page.waitForURL(/\/review$/);
    await page.keyboard.press("Control+2");
    await page.waitForURL(/\/cards$/);
    // With a remembered card, Ctrl+2 opens it.
    await page.evaluate((id) => localStorage.setItem("cardId", id), remembered);
    await page.reload();
    await page.waitForSelector('[data-part="titlebar"]');
    await page.keyboard.press("Control+2");
    await page.waitForURL(new RegExp(`/cards/${remembered}$`));

    // A held Ctrl+1 repeats its key: only the first press navigates.
    await page.keyboard.press("Control+3");
    await page.waitForURL(/\/settings$/);
    await page.evaluate(() => {
      for (let at = 0; at < 3; at += 1) {
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "1", ctrlKey: true, repeat: true, bubbles: true }));
      }
    });
    await page.getByRole("link", { name: "Shortcuts" }).click();
    await page.waitForURL(/\/settings\/shortcuts$/);
    assert.equal(await pathOf(page), "/settings/shortcuts");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a search submitted with Enter during an input-method composition does not submit", async () => {
    const opened = await open("/dict/jpn");
    const { page } = opened;
    const field = page.locator("#titlebar-search");
    await field.fill("たべ");
    await field.dispatchEvent("compositionstart");
    await field.press("Enter");
    await field.dispatchEvent("compositionend");
    assert.equal(await pathOf(page), "/dict/jpn");
    assert.deepEqual(await callsOf(page, "paginate_entries"), []);
    await field.press("Enter");
    await page.waitForURL(/q=/);
    assert.equal(decodeURIComponent(await pathOf(page)), "/dict/jpn?q=たべ");
    await page.waitForSelector('[data-part="headword"]:text("食べる")');
    await opened.context.close();
  });

  test("a press on the bar's empty part drags the window; its controls keep their clicks and focus", async () => {
    const opened = await open("/dict/eng");
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    const drags = () => page.evaluate(() => window.__nemloFake.drags);
    await page.locator('[data-part="titlebar"] > div.flex-1').click();
    assert.equal(await drags(), 1);
    await page.locator("#titlebar-search").click();
    assert.equal(await page.evaluate(() => document.activeElement.id), "titlebar-search");
    await page.getByRole("link", { name: "Settings" }).click();
    await page.waitForSelector('[data-screen="settings-general"]');
    await page.getByRole("button", { name: "Increase Font" }).click();
    assert.equal(await drags(), 1);
    await opened.context.close();
  });

  test("a double click on the bar's empty part maximises the window; on its controls it does not", async () => {
    const opened = await open("/dict/eng");
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    const toggles = () => page.evaluate(() => window.__nemloFake.maximizeToggles);
    await page.locator('[data-part="titlebar"] > div.flex-1').dblclick();
    assert.equal(await toggles(), 1);
    await page.getByRole("button", { name: "Increase Font" }).dblclick();
    await page.locator("#titlebar-search").dblclick();
    assert.equal(await toggles(), 1);
    await opened.context.close();
  });

  test("the bar keeps its right end free for the window's buttons at every text size", async () => {
    for (const textSize of ["xs", "base", "xl"]) {
      const opened = await open("/dict/eng", { storage: { textSize } });
      const { page } = opened;
      await page.waitForSelector('[data-part="start"]');
      const free = await page.evaluate(() => {
        const bar = document.querySelector('[data-part="titlebar"]');
        const controls = [...bar.querySelectorAll("a, button, input")].map((e) => e.getBoundingClientRect().right);
        return bar.getBoundingClientRect().right - Math.max(...controls);
      });
      assert.ok(free >= 104, `${textSize}: ${free}px free`);
      await opened.context.close();
    }
  });

  test("on macOS the bar leaves room for the window's controls, less as the text grows", async () => {
    for (const [textSize, padding] of [
      ["xs", "72px"],
      ["base", "80px"],
      ["xl", "80px"],
    ]) {
      const opened = await open("/dict/eng", { fake: { platform: "macos" }, storage: { textSize } });
      const { page } = opened;
      await page.waitForSelector('[data-part="start"]');
      const bar = page.locator('[data-part="titlebar"]');
      assert.equal(await bar.evaluate((element) => getComputedStyle(element).paddingLeft), padding);
      if (textSize === "xl") {
        assert.equal(await page.getByRole("button", { name: "Increase Font" }).isDisabled(), true);
        assert.equal(await page.getByText("⌘F", { exact: true }).count() > 0, true);
      }
      await opened.context.close();
    }
  });

  test("screenshots of the title bar states", async () => {
    await captureScreen(harness, "titlebar-badge-search", "/dict/eng?q=fa", {
      fake: { savedCards: cardIds(12), state: { pace: { flip: 10, type: 10 } } },
      ready: (p) => p.waitForSelector('[data-part="review-badge"]'),
      act: async (p) => {
        await p.getByRole("link", { name: /^fast/ }).click();
        await p.keyboard.press("Control+f");
      },
    });
    await captureScreen(harness, "titlebar-macos-settings", "/settings/shortcuts", {
      fake: { platform: "macos" },
      ready: (p) => p.waitForSelector('[data-screen="settings-shortcuts"]'),
    });
  });

  test("the review badge: absent, minutes of the due cards, capped at 15", async () => {
    for (const [cards, pace, badge] of [
      [0, 10, null],
      [12, 10, "2m"],
      [100, 20, "15m"],
    ]) {
      const opened = await open("/dict/eng", { fake: { savedCards: cardIds(cards), state: { pace: { flip: pace, type: pace } } } });
      const { page } = opened;
      await page.waitForSelector('[data-part="start"]');
      await page.waitForFunction(() => window.__nemloFake.callsOf("list_cards_for_review").length > 0);
      const found = page.locator('[data-part="review-badge"]');
      if (badge === null) {
        assert.equal(await found.count(), 0);
      } else {
        await found.waitFor();
        assert.equal(await found.innerText(), badge);
        if (badge === "2m") await harness.screenshot(page, "titlebar-badge");
      }
      await opened.context.close();
    }
  });
});

describe("dictionary download", () => {
  test("every status renders its texts and bar; Retry and Download Now ask for a download", async () => {
    const opened = await open("/dict/eng", { fake: { state: { syncStatus: { provisioned: false, phase: "idle", downloaded_mb: null, total_mb: null, error: null } } } });
    const { page } = opened;
    await page.getByText("The dictionary hasn't been installed yet").waitFor();
    await page.getByRole("button", { name: "Download Now" }).click();
    await waitForCalls(page, "sync_dictionaries");

    const sheet = page.getByRole("status", { name: "Sync Progress" });
    const bar = sheet.locator("div > div").first();
    for (const [downloaded, total, line, width] of [
      [null, null, "Downloading the dictionary...", "0%"],
      [5, 0, "Downloading the dictionary...", "0%"],
      [45, 120, "Downloading the dictionary... 38%", "37.5%"],
      [130, 120, "Downloading the dictionary... 100%", "100%"],
    ]) {
      await status(page, { provisioned: false, phase: "downloading", downloaded_mb: downloaded, total_mb: total, error: null });
      await sheet.getByText(line, { exact: true }).waitFor();
      assert.equal(await bar.evaluate((element) => element.style.width), width);
      assert.equal(await page.getByText("The dictionary hasn't been installed yet").count(), 0);
    }
    await status(page, { provisioned: false, phase: "installing", downloaded_mb: 120, total_mb: 120, error: null });
    await sheet.getByText("Installing the dictionary...").waitFor();
    assert.match(await bar.getAttribute("class"), /w-full animate-pulse/);

    // The cause is told in the user's words; the program's raw text is for its log only.
    const failed = { provisioned: false, phase: "failed", downloaded_mb: null, total_mb: null, error: "Recv failure: Connection reset by peer" };
    for (const [kind, cause] of [
      ["offline", "No connection: the dictionary server could not be reached."],
      ["refused", "The dictionary server refused the download."],
      ["interrupted", "The download was cut off before it finished."],
    ]) {
      await status(page, { ...failed, error_kind: kind });
      await page.getByText("The dictionary download didn't finish. Check your connection and try again.").waitFor();
      await page.getByText(cause).waitFor();
      assert.equal(await page.getByText("Connection reset by peer").count(), 0);
    }
    await status(page, { ...failed, error_kind: null });
    await page.waitForFunction(() => !document.querySelector('[data-part="failure-cause"]'));
    assert.equal(await page.getByText("Connection reset by peer").count(), 0);
    assert.equal(await sheet.count(), 0);
    await page.getByRole("button", { name: "Retry" }).click();
    await waitForCalls(page, "sync_dictionaries", 2);

    await status(page, { provisioned: true, phase: "idle", downloaded_mb: null, total_mb: null, error: null });
    await page.waitForFunction(() => !document.querySelector('[role="alert"]'));
    await expectNoFaults(opened);
    await opened.context.close();
  });

  for (const [name, value] of [
    ["download-sheet-start", { phase: "downloading", downloaded_mb: null, total_mb: null }],
    ["download-sheet-38", { phase: "downloading", downloaded_mb: 45, total_mb: 120 }],
    ["download-sheet-100", { phase: "downloading", downloaded_mb: 130, total_mb: 120 }],
    ["download-sheet-installing", { phase: "installing", downloaded_mb: 120, total_mb: 120 }],
    ["download-alert-failed", { phase: "failed", downloaded_mb: null, total_mb: null, error: "connection reset by peer", error_kind: "interrupted" }],
    ["download-alert-not-installed", { phase: "idle", downloaded_mb: null, total_mb: null }],
  ]) {
    test(`screenshot ${name}`, async () => {
      await captureScreen(harness, name, "/dict/eng", {
        fake: { state: { syncStatus: { provisioned: false, error: null, ...value } } },
        ready: (page) => page.waitForSelector('[role="status"], [role="alert"]'),
      });
    });
  }
});

describe("application updates", () => {
  const update = { version: "0.0.49", notes: null };

  test("the bar offers the update; installing prepares, downloads with progress, then restarts", async () => {
    const opened = await open("/dict/eng", { fake: { update, updater: { hold: true } } });
    const { page } = opened;
    await page.getByText("New update available").waitFor();
    await harness.screenshot(page, "update-bar");
    await page.getByRole("button", { name: "Install Update" }).click();
    const dialog = page.locator('dialog[data-dialog="update"]');
    await dialog.getByText("Please wait while the update downloads.").waitFor();
    const button = dialog.getByRole("button", { name: "Downloading" });
    assert.equal(await button.isDisabled(), true);
    // Escape does not close it.
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true);
    await harness.screenshot(page, "update-dialog-downloading");
    const order = await commandOrder(page, ["prepare_update", "updater.downloadAndInstall"]);
    assert.deepEqual(order.map(([cmd]) => cmd), ["prepare_update", "updater.downloadAndInstall"]);

    await page.evaluate(() => window.__nemloFake.updater.release());
    await dialog.getByText("nemlo is ready to be restarted.").waitFor();
    const logged = (await callsOf(page, "log")).map((args) => args.data);
    assert.deepEqual(logged.filter((d) => d.event.startsWith("download_update")), [
      { event: "download_update_started", contentLength: 3000000 },
      { event: "download_update_finished" },
    ]);
    await harness.screenshot(page, "update-dialog-ready");
    await dialog.getByRole("button", { name: "Restart" }).click();
    await page.waitForFunction(() => window.__nemloFake.updater.restarts === 1);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a failed download returns to the bar and can be tried again; a failed check shows nothing", async () => {
    const opened = await open("/dict/eng", { fake: { update, updater: { downloadError: "signature mismatch" } } });
    const { page } = opened;
    await page.getByRole("button", { name: "Install Update" }).click();
    await page.waitForFunction(() =>
      window.__nemloFake.callsOf("log").some((call) => call.args.data.event === "update_error"),
    );
    const errors = (await callsOf(page, "log")).filter((args) => args.data.event === "update_error");
    assert.deepEqual(errors, [{ level: "error", data: { event: "update_error", message: "signature mismatch" } }]);
    await page.waitForFunction(() => !document.querySelector('dialog[data-dialog="update"]')?.open);
    await page.evaluate(() => (window.__nemloFake.updater.downloadError = null));
    await page.getByRole("button", { name: "Install Update" }).click();
    await page.locator('dialog[data-dialog="update"]').getByRole("button", { name: "Restart" }).waitFor();
    assert.equal(await page.evaluate(() => window.__nemloFake.updater.downloads), 2);
    await opened.context.close();

    const failing = await open("/dict/eng", { fake: { update, updater: { checkError: "feed unreachable" } } });
    await failing.page.waitForFunction(() =>
      window.__nemloFake.callsOf("log").some((call) => call.args.data.event === "check_update_error"),
    );
    assert.equal(await failing.page.locator('[data-part="update-bar"]').count(), 0);
    const checks = (await callsOf(failing.page, "log")).filter((args) => args.data.event === "check_update_error");
    assert.equal(checks.length, 1);
    assert.equal(checks[0].level, "error");
    await failing.context.close();
  });

  test("screenshots of the update bar and dialog", async () => {
    await captureScreen(harness, "update-bar", "/dict/eng", { fake: { update }, ready: (p) => p.waitForSelector('[data-part="update-bar"]') });
    await captureScreen(harness, "update-dialog", "/dict/eng", {
      fake: { update, updater: { hold: true } },
      ready: (p) => p.waitForSelector('[data-part="update-bar"]'),
      act: async (p) => {
        await p.locator('[data-part="update-bar"] button').click();
        await p.waitForSelector('dialog[data-dialog="update"][open]');
      },
    });
  });
});

describe("onboarding", () => {
  const none = { state: { dictionaries: [] } };

  test("language, then dictionaries enabled in their fixed order, a download, then sign-in", async () => {
    const opened = await open("/", { fake: none });
    const { page } = opened;
    await page.waitForSelector('[data-screen="onboard-locale"]');
    await page.selectOption("#onboard-locale", "ja");
    await page.getByText("言語を選択").waitFor();
    assert.equal(await stored(page, "locale"), "ja");
    await page.selectOption("#onboard-locale", "en");
    await page.getByText("Select language").waitFor();
    await page.getByRole("link", { name: "Continue" }).click();
    await page.waitForSelector('[data-screen="onboard-dictionaries"]');
    await page.getByLabel(/English.*English/).check();
    await page.getByLabel(/Japanese.*Japanese/).check();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.waitForURL(/\/onboard\/login$/);
    assert.deepEqual(await commandOrder(page, ["enable_dictionary", "sync_dictionaries"]), [
      ["enable_dictionary", { langAlpha: "eng", langBeta: "eng" }],
      ["enable_dictionary", { langAlpha: "jpn", langBeta: "jpn" }],
      ["enable_dictionary", { langAlpha: "eng", langBeta: "jpn" }],
      ["sync_dictionaries", {}],
    ]);
    assert.equal(await stored(page, "lang"), "eng-jpn");
    await page.getByRole("link", { name: "I'll sign up later" }).click();
    await page.waitForURL(/\/dict\/eng-jpn$/);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("none checked shows the alert; one pair stores it", async () => {
    const opened = await open("/onboard/dictionaries", { fake: none });
    const { page } = opened;
    await page.getByLabel(/English.*Japanese/).uncheck();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Please select at least one dictionary").waitFor();
    assert.deepEqual(await callsOf(page, "enable_dictionary"), []);
    await page.getByLabel(/English.*English/).check();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.waitForURL(/\/onboard\/login$/);
    assert.deepEqual(await callsOf(page, "enable_dictionary"), [{ langAlpha: "eng", langBeta: "eng" }]);
    assert.equal(await stored(page, "lang"), "eng");
    await opened.context.close();
  });

  test("a failing step shows the alert and the form can be sent again", async () => {
    const opened = await open("/onboard/dictionaries", { fake: { ...none, failures: { sync_dictionaries: "database is locked" } } });
    const { page } = opened;
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Please select at least one dictionary").waitFor();
    await page.evaluate(() => delete window.__nemloFake.failures.sync_dictionaries);
    await page.getByRole("button", { name: "Continue" }).click();
    await page.waitForURL(/\/onboard\/login$/);
    await opened.context.close();
  });

  for (const [name, path, ready] of [
    ["onboard-locale", "/onboard/locale", '[data-screen="onboard-locale"]'],
    ["onboard-dictionaries", "/onboard/dictionaries", '[data-screen="onboard-dictionaries"]'],
    ["onboard-login", "/onboard/login", '[data-screen="onboard-login"]'],
  ]) {
    test(`screenshot ${name}`, async () => {
      await captureScreen(harness, name, path, { fake: none, ready: (p) => p.waitForSelector(ready) });
    });
  }
});

describe("sign-in", () => {
  const code = "NM-4821-XQ";

  test("through the browser: waiting, a failure, a trimmed pasted code, then the dictionary", async () => {
    const opened = await open("/onboard/login", { fake: { loginCode: code } });
    const { page } = opened;
    await page.getByRole("button", { name: "Continue in browser" }).click();
    await waitForCalls(page, "start_browser_login");
    await page.getByText("Finish logging in in your browser…").waitFor();
    await page.evaluate(() => window.__nemloFake.emit("login_failed", null));
    await page.getByText("Couldn't complete sign-in").waitFor();
    const field = page.locator('input[name="code"]');
    await field.fill("   ");
    assert.equal(await page.getByRole("button", { name: "Submit" }).getAttribute("aria-disabled"), "true");
    await field.press("Enter");
    assert.deepEqual(await callsOf(page, "submit_login_code"), [], "a blank code is not sent");
    await field.fill(`  ${code} \n`);
    await field.press("Enter");
    assert.deepEqual(await waitForCalls(page, "submit_login_code"), [{ code }]);
    await page.waitForURL(/\/dict\/eng$/);
    // The code went to the program only: not to its log, not to local storage.
    const logged = JSON.stringify(await callsOf(page, "log"));
    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.equal(logged.includes(code), false);
    assert.equal(storage.includes(code), false);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("no browser opened: the address to open by hand and the code field, in both languages", async () => {
    const address = "http://127.0.0.1:47800/authorize?state=abc&challenge=def";
    const failures = { start_browser_login: `cannot open "${address}": No application is registered as handling this file` };
    const cases = [
      ["/onboard/login", "en", "Continue in browser", "No browser could be opened"],
      ["/onboard/login", "ja", "ブラウザで続ける", "ブラウザを開けませんでした"],
      ["/settings", "en", "Log in or sign up", "No browser could be opened"],
    ];
    for (const [path, locale, button, said] of cases) {
      const opened = await open(path, { fake: { failures, loginCode: code }, storage: { locale } });
      const { page } = opened;
      await page.getByRole("button", { name: button }).click();
      const notice = page.locator('[data-part="unopened-browser"]');
      await notice.getByText(said).waitFor();
      assert.equal(await notice.locator("code").textContent(), address, path);
      assert.equal(await page.getByText("Couldn't complete sign-in").count(), 0, path);
      await page.waitForFunction(() => document.activeElement?.getAttribute("name") === "code");
      await page.keyboard.type(code);
      await page.keyboard.press("Enter");
      assert.deepEqual(await waitForCalls(page, "submit_login_code"), [{ code }], path);
      await opened.context.close();
    }
    await captureScreen(harness, "sign-in-no-browser", "/onboard/login", {
      fake: { failures },
      ready: (p) => p.waitForSelector('[data-screen="onboard-login"]'),
      act: async (p) => {
        await p.locator('[data-screen="onboard-login"] button.h-10').click();
        await p.waitForSelector('[data-part="unopened-browser"]');
      },
    });
    // Any other failure to start says only that sign-in failed.
    const other = await open("/onboard/login", { fake: { failures: { start_browser_login: "no pending browser login" } } });
    await other.page.getByRole("button", { name: "Continue in browser" }).click();
    await other.page.getByText("Couldn't complete sign-in").waitFor();
    assert.equal(await other.page.locator('[data-part="unopened-browser"]').count(), 0);
    await other.context.close();
  });

  test("a rejected code shows the failure without the code", async () => {
    const opened = await open("/onboard/login", { fake: { loginCode: code } });
    const { page } = opened;
    await page.getByRole("button", { name: "Continue in browser" }).click();
    await page.locator('input[name="code"]').fill("WRONG-CODE");
    await page.getByRole("button", { name: "Submit" }).click();
    await page.getByText("Couldn't complete sign-in").waitFor();
    assert.equal(await page.getByText("WRONG-CODE", { exact: false }).count(), 0);
    await opened.context.close();
  });

  test("the browser's completion signs in on the onboarding screen", async () => {
    const opened = await open("/onboard/login", { storage: { lang: "jpn" } });
    const { page } = opened;
    await page.getByRole("button", { name: "Continue in browser" }).click();
    await waitForCalls(page, "start_browser_login");
    await page.evaluate(() => window.__nemloFake.completeBrowserLogin());
    await page.waitForURL(/\/dict\/jpn$/);
    await opened.context.close();
  });

  test("settings dialog: opens waiting, a closed failure is cleared, completion closes it; sign-out forgets the card", async () => {
    const opened = await open("/settings", { storage: { cardId: "0b7f9a52-3f0e-4d1c-8f7e-1c2d3e4f5a6b" } });
    const { page } = opened;
    const logIn = page.getByRole("button", { name: "Log in or sign up" });
    await logIn.click();
    const dialog = page.locator('dialog[data-dialog="sign-in"]');
    await dialog.getByRole("button", { name: "Open the browser again" }).waitFor();
    await waitForCalls(page, "start_browser_login");
    await page.evaluate(() => window.__nemloFake.emit("login_failed", null));
    await dialog.getByText("Couldn't complete sign-in").waitFor();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.textContent === "Log in or sign up");
    await logIn.click();
    await waitForCalls(page, "start_browser_login", 2);
    assert.equal(await dialog.getByText("Couldn't complete sign-in").count(), 0);
    await dialog.getByRole("button", { name: "Open the browser again" }).click();
    await waitForCalls(page, "start_browser_login", 3);
    await page.evaluate((a) => window.__nemloFake.completeBrowserLogin(a), account);
    await page.waitForSelector('[data-section="account"]');
    assert.equal(await dialog.isVisible(), false);

    await page.getByRole("button", { name: "Log out" }).click();
    const signOut = page.locator('dialog[data-dialog="sign-out"]');
    await signOut.getByRole("button", { name: "Sign Out" }).click();
    await waitForCalls(page, "logout");
    await page.waitForSelector('[data-part="sign-in"]');
    assert.equal(await stored(page, "cardId"), null);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("a signed-in visit to the sign-in screen goes to the dictionary", async () => {
    const opened = await open("/onboard/login", { fake: { state: { account } }, storage: { lang: "eng-jpn" } });
    await opened.page.waitForURL(/\/dict\/eng-jpn$/);
    await opened.context.close();
  });

  test("screenshots of both sign-in dialogs", async () => {
    await captureScreen(harness, "sign-in-onboarding", "/onboard/login", {
      ready: (p) => p.waitForSelector('[data-screen="onboard-login"]'),
      act: async (p) => {
        await p.locator('[data-screen="onboard-login"] button.h-10').click();
        await p.waitForSelector('input[name="code"]');
      },
    });
    await captureScreen(harness, "sign-in-settings", "/settings", {
      ready: (p) => p.waitForSelector('[data-part="sign-in"]'),
      act: async (p) => {
        await p.locator('[data-part="sign-in"] > button').click();
        await p.waitForSelector('dialog[data-dialog="sign-in"][open]');
      },
    });
    await captureScreen(harness, "sign-out-dialog", "/settings", {
      fake: { state: { account } },
      ready: (p) => p.waitForSelector('[data-section="account"]'),
      act: async (p) => {
        await p.locator('[data-part="sign-out"]').click();
        await p.waitForSelector('dialog[data-dialog="sign-out"][open]');
      },
    });
  });
});
