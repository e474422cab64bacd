// The settings screens and the dictionary screen in Chromium against the in-page fake: each
// control's effect, the search flow, saving, feedback, autoplay, text safety, and the screenshots
// and accessibility scans of every screen in both themes and languages.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import {
  callsOf,
  captureScreen,
  expectAccessible,
  expectNoFaults,
  pathOf,
  stored,
  waitForCalls,
} from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const account = { email: "aiko@example.com", username: "aiko" };
const allDictionaries = [
  { id: 1, key: "eng-jpn", lang_alpha: "eng", lang_beta: "jpn", lang_alpha_synced_at: null, lang_beta_synced_at: null },
  { id: 2, key: "eng", lang_alpha: "eng", lang_beta: "eng", lang_alpha_synced_at: null, lang_beta_synced_at: null },
  { id: 3, key: "jpn", lang_alpha: "jpn", lang_beta: "jpn", lang_alpha_synced_at: null, lang_beta_synced_at: null },
];
const ids = { run: "5e0c0001-0000-4000-8000-00000000e001", book: "5e0c0008-0000-4000-8000-00000000e008" };

const open = (path, options) => harness.open(path, options);
const sw = (page, name) => page.locator(`[role=switch][data-name="${name}"]`);

async function search(page, text) {
  const field = page.locator("#titlebar-search");
  await field.fill(text);
  await field.press("Enter");
}

describe("general settings", () => {
  test("each control sends its setting or changes local storage", async () => {
    const opened = await open("/settings", { fake: { state: { account } } });
    const { page } = opened;
    await page.waitForSelector('[data-section="reminder"]');

    await sw(page, "answerMode").click();
    assert.deepEqual((await waitForCalls(page, "set_setting"))[0], { kind: "answer_mode", value: "type" });
    assert.equal(await sw(page, "answerMode").getAttribute("aria-checked"), "true");

    await page.selectOption('select[name="sessionBudget"]', "all");
    assert.deepEqual((await waitForCalls(page, "set_setting", 2))[1], { kind: "session_budget", value: null });
    await page.selectOption('select[name="sessionBudget"]', "30");
    assert.deepEqual((await waitForCalls(page, "set_setting", 3))[2], { kind: "session_budget", value: 30 });

    await sw(page, "reviewReminder").click();
    assert.deepEqual((await waitForCalls(page, "set_setting", 4))[3], { kind: "review_reminder", value: false });

    // The male English voice off, with the female one off, turns the female one on.
    await sw(page, "voiceEngMale").click();
    assert.deepEqual((await waitForCalls(page, "set_setting", 5))[4], {
      kind: "voices",
      value: { eng: { male: false, female: true }, jpn: { male: true, female: true } },
    });
    assert.equal(await sw(page, "voiceEngFemale").getAttribute("aria-checked"), "true");

    await sw(page, "autoplaySearchResult").click();
    assert.equal(await stored(page, "autoplaySearchResult"), "true");
    await sw(page, "theme").click();
    assert.equal(await page.evaluate(() => document.body.className), "dark");
    assert.equal(await stored(page, "theme"), "dark");
    assert.equal((await callsOf(page, "set_setting")).length, 5, "local settings are not synced");

    await page.getByRole("button", { name: "Manage account" }).click();
    await page.getByRole("button", { name: "Help & Support" }).click();
    assert.deepEqual(await waitForCalls(page, "open_browser", 2), [{ path: "/account/settings" }, { path: "/support" }]);

    // The Japanese catalogue loads on demand and the texts follow; signed in, the account hears of it.
    await page.selectOption('select[name="locale"]', "ja");
    await page.getByText("ダークモード").waitFor();
    await page.waitForFunction(() => window.__nemloFake.callsOf("update_account").some((call) => "locale" in call.args));
    assert.deepEqual((await callsOf(page, "update_account")).filter((args) => "locale" in args), [{ locale: "ja" }]);
    assert.equal(await stored(page, "locale"), "ja");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  // From the defaults (the male English voice only): each switch on and off again.
  test("each voice switch turns its own voice on and off again", async () => {
    const opened = await open("/settings", { fake: { state: { account } } });
    const { page } = opened;
    await page.waitForSelector('[data-section="reminder"]');
    const japanese = { male: true, female: true };
    const flips = [
      ["voiceEngFemale", { male: true, female: true }],
      ["voiceEngFemale", { male: true, female: false }],
      ["voiceEngMale", { male: false, female: true }],
      ["voiceEngMale", { male: true, female: true }],
    ];
    for (const [at, [name, english]] of flips.entries()) {
      await sw(page, name).click();
      const sent = (await waitForCalls(page, "set_setting", at + 1))[at];
      assert.deepEqual(sent, { kind: "voices", value: { eng: english, jpn: japanese } }, `flip ${at + 1} of ${name}`);
      assert.equal(await sw(page, "voiceEngMale").getAttribute("aria-checked"), String(english.male));
      assert.equal(await sw(page, "voiceEngFemale").getAttribute("aria-checked"), String(english.female));
    }
    await opened.context.close();
  });

  test("signed out, a language change sends no account update", async () => {
    const opened = await open("/settings");
    const { page } = opened;
    await page.waitForSelector('[data-part="sign-in"]');
    assert.equal(await page.locator('[data-section="reminder"]').count(), 0);
    await page.selectOption('select[name="locale"]', "ja");
    await page.getByText("ダークモード").waitFor();
    assert.deepEqual(await callsOf(page, "update_account"), []);
    await opened.context.close();
  });

  test("text size steps stop at the ends and the buttons say so", async () => {
    const opened = await open("/settings", { storage: { textSize: "lg" } });
    const { page } = opened;
    await page.waitForSelector('[data-screen="settings-general"]');
    const rootSize = () => page.evaluate(() => document.documentElement.style.fontSize);
    const increase = page.getByRole("button", { name: "Increase Font" });
    const decrease = page.getByRole("button", { name: "Decrease Font" });
    await page.keyboard.press("Control+=");
    await page.waitForFunction(() => document.documentElement.style.fontSize === "20px");
    assert.equal(await increase.isDisabled(), true);
    await page.keyboard.press("Control+=");
    assert.equal(await stored(page, "textSize"), "xl");
    for (let step = 0; step < 5; step += 1) await page.keyboard.press("Control+-");
    assert.equal(await rootSize(), "12px");
    assert.equal(await decrease.isDisabled(), true);
    await increase.click();
    assert.equal(await rootSize(), "14px");
    await opened.context.close();
  });

  test("dictionary toggles: the last one is locked; enabling downloads; disabling stores the first left", async () => {
    const opened = await open("/settings", { fake: { state: { dictionaries: [allDictionaries[0]] } }, storage: { lang: "eng-jpn" } });
    const { page } = opened;
    await page.waitForSelector('[data-section="dictionaries"]');
    assert.equal(await sw(page, "eng-jpn").isDisabled(), true);
    assert.equal(await sw(page, "eng-jpn").getAttribute("aria-checked"), "true");
    await sw(page, "eng").click();
    assert.deepEqual(await waitForCalls(page, "enable_dictionary"), [{ langAlpha: "eng", langBeta: "eng" }]);
    await waitForCalls(page, "sync_dictionaries");
    await page.waitForFunction(() => !document.querySelector('[data-name="eng-jpn"]').disabled);
    await sw(page, "eng-jpn").click();
    assert.deepEqual(await waitForCalls(page, "disable_dictionary"), [{ langAlpha: "eng", langBeta: "jpn" }]);
    await page.waitForFunction(() => localStorage.getItem("lang") === "eng");
    await page.waitForFunction(() => document.querySelector('[data-name="eng"]').disabled);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("shortcuts page lists the keys with this platform's modifier", async () => {
    const opened = await open("/settings/shortcuts");
    const { page } = opened;
    await page.waitForSelector('[data-screen="settings-shortcuts"]');
    assert.equal(await page.getByText("Ctrl+F", { exact: true }).count(), 2); // the page and the search field
    await page.getByRole("link", { name: "General" }).click();
    await page.waitForSelector('[data-screen="settings-general"]');
    await opened.context.close();
  });
});

describe("dictionary screen", () => {
  test("a search from the title bar lists results; tabs keep the query and the entry", async () => {
    const opened = await open("/dict/eng-jpn", { fake: { state: { dictionaries: allDictionaries } } });
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    assert.deepEqual(await callsOf(page, "paginate_entries"), [], "an empty search sends nothing");
    await search(page, "run");
    await page.waitForSelector('[data-part="headword"]:text("run")');
    assert.equal(await pathOf(page), "/dict/eng-jpn?q=run");
    assert.deepEqual((await callsOf(page, "paginate_entries")).at(-1), { lang: "eng-jpn", q: "run" });

    await search(page, "生");
    await page.waitForSelector('[data-part="headword"]:text("生")');
    assert.equal(await page.locator('[data-part="reading"]').count(), 3);
    await page.getByRole("link", { name: /^生/ }).click();
    const withEntry = await pathOf(page);
    assert.match(withEntry, /entryId=/);

    // The English tab keeps both parameters; the entry is not among its results: no results.
    await page.locator('[data-tab="eng"]').click();
    await page.waitForSelector('[data-part="no-results"]');
    assert.equal(await pathOf(page), withEntry.replace("/dict/eng-jpn", "/dict/eng"));
    assert.equal(await page.locator('[data-tab="eng"]').getAttribute("aria-current"), "page");
    assert.equal(await stored(page, "lang"), "eng");

    await search(page, "zzz");
    await page.getByText("No results for ‘zzz’").waitFor();
    await search(page, "");
    await page.waitForSelector('[data-part="start"]');
    assert.equal(await pathOf(page), "/dict/eng");
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("save and unsave: the target language follows the dictionary; unsaving forgets the remembered card", async () => {
    const opened = await open("/dict/eng-jpn?q=run", {
      fake: { state: { dictionaries: allDictionaries } },
      storage: { cardId: "some-other-card" },
    });
    const { page } = opened;
    await page.getByRole("button", { name: "Save" }).click();
    assert.deepEqual(await waitForCalls(page, "create_card"), [{ entryId: ids.run, targetLang: "jpn" }]);
    const unsave = page.getByRole("button", { name: "Unsave" });
    await unsave.click();
    const dialog = page.locator('dialog[data-dialog="delete-card"]');
    await dialog.getByRole("button", { name: "Delete" }).click();
    assert.deepEqual(await waitForCalls(page, "delete_card_by_entry_id"), [{ entryId: ids.run }]);
    await page.getByRole("button", { name: "Save" }).waitFor();
    assert.equal(await stored(page, "cardId"), null);

    await page.locator('[data-tab="eng"]').click();
    await page.waitForURL(/\/dict\/eng\?/);
    await page.getByRole("button", { name: "Save" }).click();
    assert.deepEqual((await waitForCalls(page, "create_card", 2))[1], { entryId: ids.run, targetLang: "eng" });
    await opened.context.close();
  });

  test("feedback: signed out leads to the settings; signed in the dialog sends the report", async () => {
    const out = await open("/dict/eng?q=run");
    await out.page.getByRole("button", { name: "Report" }).click();
    await out.page.getByText("You must be logged in to submit feedback").first().waitFor();
    await out.page.waitForURL(/\/settings$/);
    await out.context.close();

    const opened = await open("/dict/eng?q=run", { fake: { state: { account } } });
    const { page } = opened;
    const report = page.getByRole("button", { name: "Report" });
    await report.click();
    const dialog = page.locator('dialog[data-dialog="feedback"]');
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.closest("dialog") !== null), true);
    const submit = dialog.getByRole("button", { name: "Submit" });
    assert.equal(await submit.isDisabled(), true, "no issue chosen yet");
    // Escape closes it and the focus goes back to the Report button.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.textContent?.includes("Report"));
    await report.click();
    await dialog.getByLabel("Audio Issues").check();
    await dialog.locator('textarea[name="notes"]').fill("x".repeat(600));
    await submit.click();
    const [sent] = await waitForCalls(page, "create_feedback_report");
    assert.equal(sent.feedbackReport.entry_id, ids.run);
    assert.equal(sent.feedbackReport.issue, "audio");
    assert.equal(sent.feedbackReport.notes.length, 500);
    assert.equal(await dialog.isVisible(), false);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("autoplay plays the leading pronunciation's sound, enabled voices first", async () => {
    const opened = await open("/dict/eng", {
      storage: { autoplaySearchResult: "true", voices: JSON.stringify({ eng: { male: false, female: true } }) },
    });
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    await page.evaluate(() => {
      window.__played = [];
      HTMLMediaElement.prototype.play = function play() {
        window.__played.push(this.src);
        return Promise.resolve();
      };
    });
    await search(page, "run");
    await page.waitForFunction(() => window.__played.length === 1);
    assert.match(await page.evaluate(() => window.__played[0]), /run-\d+-female\.mp3$/);
    // Only the female voice is on, but "book" has only a male recording: that one plays.
    await search(page, "book");
    await page.waitForFunction(() => window.__played.length === 2);
    assert.match(await page.evaluate(() => window.__played[1]), /book-\d+-male\.mp3$/);
    await opened.context.close();
  });

  test("dictionary text is rendered as text, never as markup", async () => {
    const hostile = '<img src=x onerror="window.__owned=1"> <b>bold</b>';
    const entry = {
      id: "00000000-0000-4000-8000-0000000000aa",
      lang: "eng",
      headword: "<i>trap</i>",
      card: null,
      inflections: [],
      pronunciations: [],
      senses: [
        {
          id: 0,
          entry_id: "00000000-0000-4000-8000-0000000000aa",
          homograph: 1,
          pos: "noun",
          definition: hostile,
          translations: {},
          examples: [{ id: 1, sense_id: 0, sentences: [{ id: 1, example_id: 1, lang: "eng", text: hostile }] }],
          pos_translations: {},
        },
      ],
    };
    const opened = await open("/dict/eng?q=%3Ci%3E", { fake: { state: { entries: [entry] } } });
    const { page } = opened;
    await page.waitForSelector('[data-part="example"]');
    assert.equal(await page.locator('[data-part="entry"] img, [data-part="entry"] b, [data-part="entry"] i').count(), 0);
    assert.equal(await page.locator('[data-part="example"]').innerText(), hostile);
    assert.equal(await page.locator('[data-part="headword"]').innerText(), "<i>trap</i>");
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    await expectNoFaults(opened);
    await opened.context.close();
  });
});

describe("screenshots and accessibility", () => {
  const dictionaries = { state: { dictionaries: allDictionaries } };
  const signedIn = { state: { account, dictionaries: allDictionaries } };
  const cases = [
    ["settings-general", "/settings", { fake: signedIn, ready: (p) => p.waitForSelector('[data-section="account"]') }],
    ["settings-general-signed-out", "/settings", { ready: (p) => p.waitForSelector('[data-part="sign-in"]') }],
    ["settings-shortcuts", "/settings/shortcuts", { ready: (p) => p.waitForSelector('[data-screen="settings-shortcuts"]') }],
    ["dictionary-start", "/dict/eng-jpn", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="start"]') }],
    ["dictionary-results-english", "/dict/eng-jpn?q=re", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="headword"]') }],
    ["dictionary-results-japanese", "/dict/eng-jpn?q=%E9%A3%9F", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="word-forms"]') }],
    ["dictionary-entry-readings", "/dict/jpn?q=%E8%A1%8C", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="reading"]') }],
    ["dictionary-entry-homographs", "/dict/eng?q=present", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="reading"]') }],
    ["dictionary-no-results", "/dict/eng-jpn?q=zzz", { fake: dictionaries, ready: (p) => p.waitForSelector('[data-part="no-results"]') }],
    [
      "dictionary-feedback-dialog",
      "/dict/eng?q=light",
      {
        fake: signedIn,
        ready: (p) => p.waitForSelector('[data-part="entry"]'),
        act: async (p) => {
          await p.locator('[data-part="report"]').click();
          await p.waitForSelector('dialog[data-dialog="feedback"][open]');
          await p.locator('dialog[data-dialog="feedback"] input[value="definition"]').check();
        },
      },
    ],
  ];
  for (const [name, path, options] of cases) {
    test(name, async () => {
      await captureScreen(harness, name, path, options);
    });
  }

  test("text in the primary colour and on it keeps a contrast of 4.5:1 in both themes", async () => {
    for (const theme of ["light", "dark"]) {
      const opened = await open("/dict/eng", { storage: { theme } });
      const { page } = opened;
      await page.waitForSelector('[data-part="start"]');
      const ratios = await page.evaluate(() => {
        // The page paints each token on a canvas, which gives its sRGB value whatever notation the
        // style sheet uses.
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 1;
        const context = canvas.getContext("2d", { willReadFrequently: true });
        const probe = document.createElement("span");
        document.body.append(probe);
        const luminance = (token) => {
          probe.style.color = `var(${token})`;
          context.fillStyle = getComputedStyle(probe).color;
          context.fillRect(0, 0, 1, 1);
          const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
          const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
          return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
        };
        const ratio = (a, b) => {
          const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
          return (high + 0.05) / (low + 0.05);
        };
        return {
          textOnBackground: ratio("--primary-text", "--background"),
          linkOnBackground: ratio("--link", "--background"),
          foregroundOnPrimary: ratio("--primary-foreground", "--primary"),
        };
      });
      for (const [pair, value] of Object.entries(ratios)) {
        assert.ok(value >= 4.5, `${theme} ${pair}: ${value.toFixed(2)}`);
      }
      await opened.context.close();
    }
  });

  test("the word-form chips pick the polite negative forms", async () => {
    const opened = await open("/dict/jpn?q=%E9%A3%9F");
    const { page } = opened;
    const table = page.locator('[data-part="word-forms"]');
    await table.waitFor();
    const firstRow = table.locator("tbody tr").first();
    assert.equal(await firstRow.locator("td").innerText(), "食べる");
    await table.getByRole("button", { name: "negative" }).click();
    await table.getByRole("button", { name: "polite" }).click();
    assert.equal(await table.getByRole("button", { name: "polite" }).getAttribute("aria-pressed"), "true");
    assert.equal(await firstRow.locator("td").innerText(), "食べません");
    await expectAccessible(page, "word forms");
    await opened.context.close();
  });
});
