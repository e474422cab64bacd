import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import { textToCopy } from "../../src/lib/contextMenu";
import {
  dictionaryStatusStore,
  readStatusAtStart,
  receiveStatusEvent,
  resetDictionaryStatus,
} from "../../src/lib/dictionaryStatus";
import { downloadPercent } from "../../src/components/DictionarySyncSheet";
import type { DictionarySyncStatus } from "../../src/lib/records";
import { matchesShortcut } from "../../src/lib/shortcuts";
import { reportTimeZone } from "../../src/lib/timeZone";
import { validateDictionarySearch } from "../../src/router";

let fake: FakeControls;
beforeEach(() => {
  localStorage.clear();
  fake = installFakeShell({ state: { account: { email: "a@b.c", username: "a" } } });
  resetDictionaryStatus();
});

const status = (change: Partial<DictionarySyncStatus>): DictionarySyncStatus => ({
  provisioned: true,
  phase: "idle",
  downloaded_mb: null,
  total_mb: null,
  error: null,
  ...change,
});

describe("dictionary status", () => {
  test("an event that arrives before the start-up reply wins", async () => {
    fake.delays.get_dictionary_sync_status = 20;
    fake.state.syncStatus = status({ provisioned: false });
    const reading = readStatusAtStart();
    receiveStatusEvent(status({ phase: "downloading", provisioned: false }));
    await reading;
    expect(dictionaryStatusStore.get().phase).toBe("downloading");
  });

  test("only the change to provisioned asks for a refresh", () => {
    expect(receiveStatusEvent(status({ provisioned: false }))).toBe(false);
    expect(receiveStatusEvent(status({ provisioned: true }))).toBe(true);
    expect(receiveStatusEvent(status({ provisioned: true }))).toBe(false);
  });

  test.each([
    [null, null, 0],
    [45, 0, 0],
    [null, 120, 0],
    [45, 120, 37.5],
    [200, 120, 100],
  ])("%s of %s MiB is %s%%", (downloaded, total, percent) => {
    expect(downloadPercent(status({ downloaded_mb: downloaded, total_mb: total }))).toBe(percent);
  });
});

describe("time-zone report", () => {
  test("a zone already reported, or an empty one, sends nothing", async () => {
    localStorage.setItem("reportedTimeZone", "Asia/Tokyo");
    await reportTimeZone("Asia/Tokyo");
    await reportTimeZone("");
    expect(fake.callsOf("update_account")).toEqual([]);
  });

  test("a new zone is sent and remembered; a failure leaves it for the next start", async () => {
    fake.failures.update_account = "request failed with status 503 Service Unavailable";
    await reportTimeZone("Europe/Paris");
    expect(localStorage.getItem("reportedTimeZone")).toBeNull();
    delete fake.failures.update_account;
    await reportTimeZone("Europe/Paris");
    expect(fake.callsOf("update_account").map((call) => call.args)).toEqual([
      { timeZone: "Europe/Paris" },
      { timeZone: "Europe/Paris" },
    ]);
    expect(localStorage.getItem("reportedTimeZone")).toBe("Europe/Paris");
  });
});

describe("page services", () => {
  test.each([
    ["  chosen words ", "element text", "chosen words"],
    ["", "element text", "element text"],
    ["   ", "element text", "element text"],
  ])("selection %j over an element %j copies %j", (selection, text, expected) => {
    const element = document.createElement("p");
    element.textContent = text;
    expect(textToCopy(selection, element)).toBe(expected);
  });

  test("no element and no selection copies nothing", () => {
    expect(textToCopy("", null)).toBe("");
  });

  test.each([
    ["linux", { key: "=", ctrlKey: true }, true],
    ["linux", { key: "=", metaKey: true }, false],
    ["macos", { key: "=", metaKey: true }, true],
    ["windows", { key: "=", ctrlKey: true }, true],
    ["linux", { key: "=", ctrlKey: true, repeat: true }, false],
    ["linux", { key: "+", ctrlKey: true }, false],
  ])("on %s, %j is command+= : %s", (platform, init, expected) => {
    expect(matchesShortcut(new KeyboardEvent("keydown", init), "=", true, platform)).toBe(expected);
  });

  test("dictionary search keeps only a non-empty q and a text entryId", () => {
    expect(validateDictionarySearch({ q: "", entryId: 5 })).toEqual({});
    expect(validateDictionarySearch({ q: "run", entryId: "e1", other: 1 })).toEqual({
      q: "run",
      entryId: "e1",
    });
  });
});
