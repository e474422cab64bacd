// The dictionary screen between and beside its results, in Chromium against the in-page fake: an
// entry the chosen dictionary has no text for, a page still loading, a dictionary still
// downloading, an overlong paste, and the entry pane's scroll position.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { callsOf, emit, expectNoFaults } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

const dictionaries = [
  { id: 1, key: "eng-jpn", lang_alpha: "eng", lang_beta: "jpn", lang_alpha_synced_at: null, lang_beta_synced_at: null },
  { id: 3, key: "jpn", lang_alpha: "jpn", lang_beta: "jpn", lang_alpha_synced_at: null, lang_beta_synced_at: null },
];

/** A Japanese entry as the development data has it: English glosses, no Japanese definitions. */
function glossedOnly() {
  const id = "5e0c0099-0000-4000-8000-00000000e099";
  const sense = (n, gloss) => ({
    id: n,
    entry_id: id,
    homograph: 1,
    pos: "noun",
    pos_translations: { eng: "noun", jpn: "名詞" },
    definition: "",
    translations: { eng: { qualifier: null, glosses: [{ id: n, sense_id: n, lang: "eng", text: gloss, readings: [] }] } },
    examples: [],
  });
  return {
    id,
    lang: "jpn",
    headword: "猫",
    card: null,
    senses: [sense(1, "cat"), sense(2, "shamisen"), sense(3, "geisha")],
    pronunciations: [{ id: 1, entry_id: id, homograph: 1, ipa: null, reading: "ねこ", dialect: null, accent: null, sounds: [] }],
    inflections: [],
  };
}

async function search(page, text) {
  const field = page.locator("#titlebar-search");
  await field.fill(text);
  await field.press("Enter");
}

const senseTexts = (page) => page.locator('[data-part="sense"] p').allTextContents();

describe("an entry the dictionary has no text for", () => {
  for (const [locale, notice] of [
    ["en", "This dictionary has no definitions for this word."],
    ["ja", "この辞書にはこの語の定義がありません。"],
  ]) {
    test(`draws no empty sense and says so (${locale})`, async () => {
      const opened = await harness.open("/dict/jpn?q=猫", {
        fake: { state: { dictionaries, entries: [glossedOnly()] } },
        storage: { locale },
      });
      const { page } = opened;
      await page.waitForSelector('[data-part="headword"]:text("猫")');
      if (locale === "ja") await page.waitForSelector("html[data-locale=ja]");
      await page.locator('[data-part="no-definitions"]').waitFor();
      assert.equal(await page.locator('[data-part="no-definitions"]').textContent(), notice);
      assert.deepEqual(await senseTexts(page), []);
      await harness.screenshot(page, `entry-without-definitions-${locale}`);

      // The translating dictionary has the glosses: every sense has its text and no notice shows.
      await page.locator('[data-tab="eng-jpn"]').click();
      await page.waitForFunction(() => document.querySelectorAll('[data-part="sense"]').length === 3);
      assert.deepEqual(await senseTexts(page), ["cat", "shamisen", "geisha"]);
      assert.equal(await page.locator('[data-part="no-definitions"]').count(), 0);
      await expectNoFaults(opened);
      await opened.context.close();
    });
  }
});

describe("a page that is not there yet is not an empty page", () => {
  test("no frame of a search with results says there are none", async () => {
    const opened = await harness.open("/dict/eng-jpn", { fake: { state: { dictionaries } } });
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    // Every change of the page from the press on is watched for a no-results line.
    await page.evaluate(() => {
      window.__sawNoResults = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-part="no-results"]')) window.__sawNoResults = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await search(page, "run");
    await page.waitForSelector('[data-part="headword"]:text("run")');
    await search(page, "book");
    await page.waitForSelector('[data-part="headword"]:text("book")');
    assert.equal(await page.evaluate(() => window.__sawNoResults), false);
    // A search that finds nothing still says so.
    await search(page, "dogs");
    await page.getByText("No results for ‘dogs’").waitFor();
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("while the dictionary downloads a search says so, not that nothing was found", async () => {
    const downloading = { provisioned: false, phase: "downloading", downloaded_mb: 10, total_mb: 120, error: null };
    const opened = await harness.open("/dict/eng-jpn", { fake: { state: { dictionaries, entries: [], syncStatus: downloading } } });
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    await search(page, "dog");
    await page.locator('[data-part="downloading"]').waitFor();
    assert.equal(await page.locator('[data-part="no-results"]').count(), 0);
    await harness.screenshot(page, "search-while-downloading");
    // Installed, the same search is an ordinary empty one.
    await emit(page, "dictionary_sync_status", { ...downloading, provisioned: true, phase: "idle" });
    await page.getByText("No results for ‘dog’").waitFor();
    await opened.context.close();
  });
});

describe("a long paste", () => {
  test("searches a bounded text and quotes it back on one line", async () => {
    const opened = await harness.open("/dict/eng-jpn", { fake: { state: { dictionaries } } });
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    const paste = "  " + "word ".repeat(2000);
    await search(page, paste);
    const line = page.locator('[data-part="no-results"] p');
    await line.waitFor();
    const [sent] = await callsOf(page, "paginate_entries");
    assert.ok(sent.q.length <= 100, `a query of ${sent.q.length} characters was sent`);
    assert.ok(paste.trim().startsWith(sent.q), "the query is the paste's beginning");
    const box = await line.evaluate((element) => ({
      height: element.getBoundingClientRect().height,
      lineHeight: parseFloat(getComputedStyle(element).lineHeight),
      text: element.textContent,
    }));
    assert.ok(box.height < box.lineHeight * 1.5, `the no-results text takes ${box.height}px`);
    assert.ok(box.text.length < 60, `the no-results text is ${box.text.length} characters`);
    await opened.context.close();
  });
});

describe("the entry pane", () => {
  test("starts at its top whenever the shown entry changes", async () => {
    const opened = await harness.open("/dict/eng-jpn?q=r");
    const { page } = opened;
    const pane = page.locator('[data-part="entry-pane"]');
    await page.waitForSelector('[data-part="headword"]:text("run")');
    const scrollTop = () => pane.evaluate((element) => element.scrollTop);
    await pane.evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    assert.ok((await scrollTop()) > 0, "the first entry is long enough to scroll");
    await page.getByRole("link", { name: /^read/ }).click();
    await page.waitForSelector('[data-part="headword"]:text("read")');
    assert.equal(await scrollTop(), 0);
    await harness.screenshot(page, "entry-opened-at-top");
    await opened.context.close();
  });
});
