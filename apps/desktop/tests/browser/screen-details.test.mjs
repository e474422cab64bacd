// Small fixed points of the screens' layout, in Chromium against the in-page fake: where the
// account's manage button sits, the onboarding's way back, the dictionary's result column and
// how a pronunciation's IPA is written.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness } from "./harness.mjs";
import { expectNoFaults } from "./screens.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => {
  await harness?.stop();
});

describe("screen details", () => {
  test("Manage account belongs to the account section's title, not to the Username row", async () => {
    const opened = await harness.open("/settings", { fake: { state: { account: { email: "aiko@example.com", username: "aiko" } } } });
    const { page } = opened;
    const section = page.locator('[data-section="account"]');
    await section.waitFor();
    const manage = section.getByRole("button", { name: "Manage account" });
    assert.equal(await manage.evaluate((button) => button.closest("div")?.querySelector("h2")?.textContent), "Account Information");
    const usernameRow = section.getByText("Username", { exact: true }).locator("xpath=../..");
    assert.equal(await usernameRow.getByRole("button").count(), 0);
    await expectNoFaults(opened);
    await opened.context.close();
  });

  test("onboarding's Back is a link that goes back in the history", async () => {
    const opened = await harness.open("/onboard/locale", { fake: { state: { dictionaries: [] } } });
    const { page } = opened;
    await page.getByRole("link", { name: "Continue" }).click();
    await page.waitForSelector('[data-screen="onboard-dictionaries"]');
    assert.equal(await page.getByRole("button", { name: "Back" }).count(), 0);
    const back = page.getByRole("link", { name: "Back" });
    assert.equal(await back.getAttribute("href"), "/onboard/locale");
    const pages = await page.evaluate(() => history.length);
    await back.click();
    await page.waitForSelector('[data-screen="onboard-locale"]');
    assert.equal(await page.evaluate(() => history.length), pages, "going back adds no page to the history");
    await opened.context.close();
  });

  test("the result column stays without results; IPA is shown as it stands", async () => {
    const opened = await harness.open("/dict/eng");
    const { page } = opened;
    await page.waitForSelector('[data-part="start"]');
    assert.equal(await page.locator('[data-part="results"]').count(), 1);
    await page.locator("#titlebar-search").fill("run");
    await page.locator("#titlebar-search").press("Enter");
    await page.waitForSelector('[data-part="headword"]:text("run")');
    assert.equal(await page.locator('[data-part="reading"]').first().innerText(), "rʌn");
    await opened.context.close();
  });
});
