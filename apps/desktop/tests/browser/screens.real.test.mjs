// The screens' flows in Chromium against the real commands: nemlo-ipc on a fresh encrypted data
// directory with the fixture dictionary, and the development backend. Each flow reads back what
// the real store kept, through the screen after a reload or through the commands themselves, so a
// command that answers but keeps the wrong thing fails here. The last test holds the file to its
// purpose: every command of the interface's contract has gone through the real commands.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { realCommandsConfigured } from "./ipc.mjs";
import { expectNoFaults } from "./screens.mjs";

const skip = realCommandsConfigured() ? false : "NEMLO_IPC and NEMLO_DEVSERVER are not set";

let harness;
before(async () => {
  if (!skip) harness = await startHarness({ real: true });
});
after(async () => {
  await harness?.stop();
});

const entryIds = {
  goose: "00000000-0000-4000-8000-000000000001",
  good: "00000000-0000-4000-8000-000000000002",
  house: "00000000-0000-4000-8000-000000000004",
};

/** The reply of a command sent by the test itself; fails on an error reply. */
async function value(ipc, cmd, args = {}) {
  const reply = await ipc.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd} ${JSON.stringify(args)}: ${JSON.stringify(reply.value)}`);
  return reply.value;
}

/** Waits until `read()` settles on a value that `check` accepts; fails with the last one read. */
async function eventually(read, check, what) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const found = await read();
    if (check(found)) return found;
    if (Date.now() > deadline) assert.fail(`${what}: still ${JSON.stringify(found)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const enable = (langAlpha, langBeta) => (ipc) => value(ipc, "enable_dictionary", { langAlpha, langBeta });
const savedCards = async (ipc) => (await value(ipc, "paginate_cards", { q: null, page: null, perPage: 50 })).entries;
const cardOf = (ipc, cardId) => ipc.invoke("show_card", { cardId });
const settingOf = async (ipc, kind) => (await value(ipc, "get_settings")).find((s) => s.kind === kind)?.value;
const sw = (page, name) => page.locator(`[role=switch][data-name="${name}"]`);
/** Reads the command layer's log lines. */
const logLines = (ipc) => async () => ipc.logs.map((log) => log.message);
/** Waits until the command layer has called this faked window service. */
const serviceCalled = (ipc, service) =>
  eventually(async () => ipc.services.map((call) => call.service), (calls) => calls.includes(service), service);

/** The command names of the page-to-shell contract. */
function contractCommands() {
  const source = readFileSync(new URL("../../src/bridge/contract.ts", import.meta.url), "utf8");
  const body = /export interface Commands \{([\s\S]*?)\n\}/.exec(source)?.[1];
  assert.ok(body, "no Commands interface in contract.ts");
  return [...body.matchAll(/^ {2}(\w+): \{/gm)].map((match) => match[1]);
}

describe("screens on the real commands", { skip }, () => {
  test("a card saved, found, noted, re-classified and deleted on the screens is what the store keeps", async () => {
    const opened = await harness.open("/dict/eng?q=goose", { setup: enable("eng", "eng") });
    const { page, ipc } = opened;
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Unsave" }).waitFor();
    await page.goto(`${harness.origin}/dict/eng?q=house`);
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Unsave" }).waitFor();
    const cards = await savedCards(ipc);
    const pairs = cards.map((card) => [card.headword, card.target_lang]).sort();
    assert.deepEqual(pairs, [["goose", "eng"], ["house", "eng"]]);
    const goose = cards.find((card) => card.headword === "goose").id;

    // The list and its search are the store's.
    await page.goto(`${harness.origin}/cards`);
    const rows = page.locator('[data-part="card-list"] li');
    await eventually(() => rows.count(), (count) => count === 2, "rows of the card list");
    await page.locator('[data-screen="cards"] input[name="q"]').fill("hou");
    await eventually(() => rows.allInnerTexts(), (texts) => texts.length === 1 && texts[0].includes("house"), "search");

    // A note and the statuses, read back after a reload.
    await page.goto(`${harness.origin}/cards/${goose}`);
    const note = page.getByRole("textbox", { name: "Note" });
    await note.fill("honks at dawn");
    await page.keyboard.press("Tab");
    await eventually(async () => (await cardOf(ipc, goose)).value.notes, (notes) => notes === "honks at dawn", "note");
    for (const [label, status] of [["Saved for later", "later"], ["Known", "known"], ["Learning", "learning"]]) {
      await page.getByRole("button", { name: label }).click();
      await eventually(async () => (await cardOf(ipc, goose)).value.status, (found) => found === status, label);
    }
    await page.getByRole("button", { name: "Known" }).click();
    await eventually(async () => (await cardOf(ipc, goose)).value.status, (found) => found === "known", "Known");
    await page.reload();
    await page.getByRole("button", { name: "Known", pressed: true }).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Note" }).inputValue(), "honks at dawn");

    // Deleted from the card page, then from the dictionary screen by its entry.
    await page.getByRole("button", { name: "Unsave" }).click();
    await page.getByRole("dialog", { name: "Delete Card" }).getByRole("button", { name: "Delete" }).click();
    await page.waitForURL(/\/cards$/);
    assert.deepEqual((await savedCards(ipc)).map((card) => card.headword), ["house"]);
    await page.goto(`${harness.origin}/dict/eng?q=house`);
    await page.getByRole("button", { name: "Unsave" }).click();
    await page.locator('dialog[data-dialog="delete-card"]').getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Save" }).waitFor();
    assert.deepEqual(await savedCards(ipc), []);
    await expectNoFaults(opened);
    await opened.close();
  });

  test("a review grades each card through the real scheduler", async () => {
    const cardIds = {};
    const setup = async (ipc) => {
      await enable("eng", "eng")(ipc);
      for (const name of ["goose", "good"]) {
        cardIds[name] = (await value(ipc, "create_card", { entryId: entryIds[name], targetLang: "eng" })).id;
      }
    };
    const opened = await harness.open("/review", { setup });
    const { page, ipc } = opened;
    await page.waitForSelector('[data-view="picker"]');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Enter");
    // The first card shown is answered right, the second wrong, by the buttons: a key pressed as
    // the answer appears may come before the view listens for it.
    const answers = [];
    for (const [grade, correct] of [["Easy", true], ["Hard", false]]) {
      answers.push([await page.locator('[data-part="question"] h2').innerText(), correct]);
      await page.getByRole("button", { name: "Show Answer" }).click();
      await page.getByRole("button", { name: grade }).click();
      if (correct) await page.waitForSelector('[data-part="question"]');
    }
    for (const [headword, correct] of answers) {
      const card = await eventually(
        async () => (await cardOf(ipc, cardIds[headword])).value,
        (found) => found.last_reviewed_at !== null,
        `${headword} graded`,
      );
      // A first right answer starts at a stability of days, a wrong one at hours.
      assert.equal(card.stability > 1, correct, `${headword}: stability ${card.stability}`);
    }
    assert.deepEqual((await value(ipc, "list_cards_for_review")).cards, []);
    await expectNoFaults(opened);
    await opened.close();
  });

  test("settings and dictionaries changed on the screen are the store's after the page forgets its own", async () => {
    const opened = await harness.open("/settings", { setup: enable("eng", "eng") });
    const { page, ipc } = opened;
    await page.waitForSelector('[data-section="dictionaries"]');
    await sw(page, "answerMode").click();
    await page.selectOption('select[name="sessionBudget"]', "30");
    await sw(page, "voiceEngFemale").click();
    await eventually(() => settingOf(ipc, "answer_mode"), (mode) => mode === "type", "answer mode");
    await eventually(() => settingOf(ipc, "session_budget"), (budget) => budget === 30, "session budget");
    await eventually(
      () => settingOf(ipc, "voices"),
      (voices) => voices?.eng?.male === true && voices?.eng?.female === true,
      "voices",
    );
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForFunction(() => document.querySelector('select[name="sessionBudget"]')?.value === "30");
    assert.equal(await sw(page, "answerMode").getAttribute("aria-checked"), "true");
    assert.equal(await sw(page, "voiceEngFemale").getAttribute("aria-checked"), "true");

    const keys = async () => (await value(ipc, "list_dictionaries")).map((dictionary) => dictionary.key).sort();
    await sw(page, "jpn").click();
    await eventually(keys, (found) => found.join() === "eng,jpn", "enabled dictionaries");
    await serviceCalled(ipc, "start_dictionary_sync");
    await page.waitForFunction(() => !document.querySelector('[data-name="eng"]').disabled);
    await sw(page, "eng").click();
    await eventually(keys, (found) => found.join() === "jpn", "dictionaries left");
    await expectNoFaults(opened);
    await opened.close();
  });

  test("signed in with a code, the account follows the screens until signing out", async () => {
    const opened = await harness.open("/settings", { setup: enable("eng", "eng") });
    const { page, ipc, backend } = opened;
    await page.getByRole("button", { name: "Log in or sign up" }).click();
    await serviceCalled(ipc, "start_browser_login");
    await page.locator('input[name="code"]').fill(await backend.signInCode("aiko@example.com"));
    await page.locator('[data-part="login-code"]').getByRole("button", { name: "Submit" }).click();
    await page.waitForSelector('[data-section="reminder"]');
    assert.equal((await value(ipc, "get_account")).email, "aiko@example.com");

    // A new start reads the account from the backend and reports the time zone.
    await page.reload();
    await page.waitForSelector('[data-section="reminder"]');
    await eventually(logLines(ipc), (lines) => lines.includes("response:fetch_and_update_account"), "account refresh");
    await page.getByRole("button", { name: "Manage account" }).click();
    await eventually(
      () => ipc.services.filter((call) => call.service === "open_url").map((call) => call.args.url),
      (urls) => urls.some((url) => url.endsWith("/account/settings")),
      "account page",
    );
    await page.selectOption('select[name="locale"]', "ja");
    const profileLocale = async () => (await backend.profile("aiko@example.com")).locale;
    await eventually(profileLocale, (locale) => locale === "ja", "account locale");

    // Feedback on an entry, then signing out.
    await page.goto(`${harness.origin}/dict/eng?q=goose`);
    await page.locator('[data-part="report"]').click();
    const dialog = page.locator('dialog[data-dialog="feedback"]');
    await dialog.locator('input[value="definition"]').check();
    await dialog.locator('button[type="submit"]').click();
    // The development backend knows no entry of the fixture and refuses the report; the command
    // has read the report the screen sent.
    const reports = await eventually(
      async () => (await logLines(ipc)()).filter((line) => line.includes(":create_feedback_report")),
      (lines) => lines.length === 2,
      "feedback",
    );
    const sent = new RegExp(`^request:create_feedback_report [^]*entry_id: ${entryIds.goose},\\s+issue: Definition,`);
    assert.match(reports[0], sent);
    assert.match(reports[1], /^error:create_feedback_report .*422.*unknown entry/);
    await page.goto(`${harness.origin}/settings`);
    await page.locator('[data-part="sign-out"]').click();
    // The screens speak Japanese now: the confirmation's last button signs out.
    await page.locator('dialog[data-dialog="sign-out"] button').last().click();
    await page.waitForSelector('[data-part="sign-in"]');
    assert.equal(await value(ipc, "get_account"), null);
    await expectNoFaults(opened);
    await opened.close();
  });

  test("an offered update is prepared by the real command before it downloads, and logged", async () => {
    const update = { version: "99.0.0", notes: null };
    const opened = await harness.open("/dict/eng", { setup: enable("eng", "eng"), update });
    const { page, ipc } = opened;
    await page.getByRole("button", { name: "Install Update" }).click();
    await serviceCalled(ipc, "prepare_update");
    await eventually(logLines(ipc), (lines) => lines.join("\n").includes("download_update_finished"), "page log");
    await expectNoFaults(opened);
    await opened.close();
  });

  test("every command of the interface went through the real commands", () => {
    const missing = contractCommands().filter((cmd) => !harness.invoked.has(cmd));
    assert.deepEqual(missing, []);
  });
});
