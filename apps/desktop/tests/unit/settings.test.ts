import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import {
  defaultSettings,
  readStoredSettings,
  reloadSettings,
  settingsStore,
  stepTextSize,
} from "../../src/settings/store";

let fake: FakeControls;
beforeEach(() => {
  localStorage.clear();
  fake = installFakeShell();
  settingsStore.set(defaultSettings);
});

describe("stored settings", () => {
  test.each([
    ["answerMode", "type", "type"],
    ["answerMode", "Type", "flip"],
    ["sessionBudget", "null", null],
    ["sessionBudget", "30", 30],
    ["sessionBudget", "{oops", 15],
    ["sessionBudget", "-5", 15],
    ["voices", '{"eng":{"male":false,"female":true}}', { eng: { male: false, female: true } }],
    ["voices", '{"eng":{"male":"yes"}}', defaultSettings.voices],
    ["voices", "[]", defaultSettings.voices],
    ["reviewReminder", "false", false],
    ["reviewReminder", "garbage", true],
    ["autoplaySearchResult", "true", true],
    ["autoplaySearchResult", "1", false],
    ["lang", "eng-jpn", "eng-jpn"],
    ["lang", "", "eng"],
    ["locale", "ja", "ja"],
    ["locale", "fr", "en"],
    ["textSize", "xl", "xl"],
    ["textSize", "huge", "base"],
    ["theme", "dark", "dark"],
    ["theme", "blue", "light"],
  ] as const)("%s stored as %j reads as %j", (field, text, expected) => {
    localStorage.setItem(field, text);
    expect(readStoredSettings()[field]).toEqual(expected);
  });

  test("text size steps stop at the ends", () => {
    expect(stepTextSize("xs", -1)).toBe("xs");
    expect(stepTextSize("xs", 1)).toBe("sm");
    expect(stepTextSize("xl", 1)).toBe("xl");
  });
});

describe("reloadSettings", () => {
  test("the program's value wins and is stored here", async () => {
    fake.state.settings = [{ kind: "answer_mode", value: "type", updated_at: "2025-01-01T00:00:00Z" }];
    await reloadSettings();
    expect(settingsStore.get().answerMode).toBe("type");
    expect(localStorage.getItem("answerMode")).toBe("type");
    expect(fake.callsOf("set_setting")).toEqual([]);
  });

  test("a field the program lacks is pushed only when stored on this machine", async () => {
    localStorage.setItem("sessionBudget", "null");
    settingsStore.set(readStoredSettings());
    await reloadSettings();
    expect(fake.callsOf("set_setting")).toEqual([
      { cmd: "set_setting", args: { kind: "session_budget", value: null } },
    ]);
  });

  test("a failing read changes nothing", async () => {
    fake.failures.get_settings = "database is locked";
    const before = settingsStore.get();
    await reloadSettings();
    expect(settingsStore.get()).toBe(before);
  });
});
