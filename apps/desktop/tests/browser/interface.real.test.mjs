// The built interface in Chromium against the real commands: every `window.__nemlo.invoke` goes to
// nemlo-ipc on a fresh encrypted data directory with the fixture dictionary and the development
// backend. Start-up, the routes, the search, a card, and the real error texts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { realCommandsConfigured } from "./ipc.mjs";

const skip = realCommandsConfigured() ? false : "NEMLO_IPC and NEMLO_DEVSERVER are not set";

let harness;
before(async () => {
  if (!skip) harness = await startHarness({ real: true });
});
after(async () => {
  await harness?.stop();
});

const goose = "00000000-0000-4000-8000-000000000001";
const path = (page) => page.evaluate(() => window.location.pathname + window.location.search);
const messages = (ipc) => ipc.logs.filter((log) => log.target === "nemlo_lib::modes::gui").map((log) => log.message);

async function expectNoFaults({ page, pageErrors }) {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

// Waits until the command layer has written this line.
async function logged(ipc, line) {
  const deadline = Date.now() + 30000;
  while (!messages(ipc).includes(line)) {
    if (Date.now() > deadline) assert.fail(`no log line ${JSON.stringify(line)} in ${JSON.stringify(messages(ipc))}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const enableEnglish = async (ipc) => {
  const reply = await ipc.invoke("enable_dictionary", { langAlpha: "eng", langBeta: "eng" });
  assert.equal(reply.ok, true, JSON.stringify(reply));
};

describe("real commands", { skip }, () => {
  test("with no enabled dictionary the first screen is the onboarding language", async () => {
    const opened = await harness.open("/");
    await opened.page.waitForSelector('[data-screen="onboard-locale"]');
    assert.equal(await path(opened.page), "/onboard/locale");
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "real-startup-onboarding");
    await opened.close();
  });

  test("with a dictionary it opens it and registers the installation at the backend", async () => {
    const opened = await harness.open("/", { setup: enableEnglish });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    assert.equal(await path(opened.page), "/dict/eng");
    await logged(opened.ipc, "response:create_or_update_install ok");
    await logged(opened.ipc, "response:get_account None");
    await expectNoFaults(opened);
    await opened.close();
  });

  test("a search runs the real ranked search on the fixture dictionary", async () => {
    const opened = await harness.open("/dict/eng?q=goo", { setup: enableEnglish });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    await logged(opened.ipc, "request:paginate_entries eng goo");
    await logged(opened.ipc, "response:paginate_entries 3 result(s)");
    const page = await opened.page.evaluate(() => window.__nemlo.invoke("paginate_entries", { lang: "eng", q: "goo" }));
    assert.deepEqual(
      page.entries.map((entry) => entry.headword),
      ["good", "goodbye", "goose"],
    );
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "real-search");
    await opened.close();
  });

  test("every route starts on its screen with the real replies", async () => {
    let cardId;
    const setup = async (ipc) => {
      await enableEnglish(ipc);
      const created = await ipc.invoke("create_card", { entryId: goose, targetLang: "jpn" });
      assert.equal(created.ok, true, JSON.stringify(created));
      cardId = created.value.id;
    };
    const routes = [
      ["/cards", "cards-empty"],
      [null, "card"],
      ["/review", "review"],
      ["/settings", "settings-general"],
      ["/onboard/dictionaries", "onboard-dictionaries"],
    ];
    const opened = await harness.open("/cards", { setup });
    for (const [route, screen] of routes) {
      const target = route ?? `/cards/${cardId}`;
      await opened.page.goto(harness.origin + target);
      await opened.page.waitForSelector(`[data-screen="${screen}"]`);
      assert.equal(await path(opened.page), target);
    }
    await logged(opened.ipc, "response:show_card goose");
    await expectNoFaults(opened);
    await opened.close();
  });

  test("a card that does not exist is refused by the real command and the page stays up", async () => {
    const missing = "00000000-0000-4000-8000-0000000000ff";
    const opened = await harness.open(`/cards/${missing}`, { setup: enableEnglish });
    await logged(opened.ipc, `error:show_card Record not found`);
    const rejected = await opened.page.evaluate(
      (id) => window.__nemlo.invoke("show_card", { cardId: id }).then(() => null, (error) => error),
      missing,
    );
    assert.equal(rejected, "Record not found");
    await expectNoFaults(opened);
    await harness.screenshot(opened.page, "real-card-not-found");
    await opened.close();
  });

  test("an invalid argument is rejected with the real decoding error, and nothing runs", async () => {
    const opened = await harness.open("/", { setup: enableEnglish });
    await opened.page.waitForSelector('[data-screen="dictionary"]');
    const rejected = await opened.page.evaluate(() =>
      window.__nemlo.invoke("grade_card", { cardId: "x", correct: "yes", context: {} }).then(
        () => null,
        (error) => error,
      ),
    );
    assert.equal(
      rejected,
      'invalid args `correct` for command `grade_card`: invalid type: string "yes", expected a boolean',
    );
    const unknown = await opened.page.evaluate(() =>
      window.__nemlo.invoke("Grade_card", {}).then(
        () => null,
        (error) => error,
      ),
    );
    assert.equal(unknown, "Command Grade_card not found");
    assert.equal(messages(opened.ipc).some((line) => line.includes("grade_card")), false);
    await opened.close();
  });
});
