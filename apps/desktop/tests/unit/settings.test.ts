import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import {
  defaultSettings,
  readStoredSettings,
  reloadSettings,
  settingsStore,
  stepTextSize,
  voiceEnabled,
  withVoice,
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
    ["sessionBudget", "0", 15],
    ["sessionBudget", "2.5", 15],
    [
      "voices",
      '{"eng":{"male":false,"female":true}}',
      { eng: { male: false, female: true }, jpn: { male: true, female: true } },
    ],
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

  test("a value that cannot be read is removed from storage; a readable one stays", () => {
    localStorage.setItem("voices", "{");
    localStorage.setItem("theme", "blue");
    localStorage.setItem("sessionBudget", "null");
    readStoredSettings();
    expect(localStorage.getItem("voices")).toBeNull();
    expect(localStorage.getItem("theme")).toBeNull();
    expect(localStorage.getItem("sessionBudget")).toBe("null");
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

describe("voices", () => {
  const off = { male: false, female: false };
  test.each([
    ["male off while female off turns female on", { eng: { male: true, female: false } }, "male", false, { male: false, female: true }],
    ["female off while male on leaves male on", { eng: { male: true, female: true } }, "female", false, { male: true, female: false }],
    ["turning one on keeps the other", { eng: { male: true, female: false } }, "female", true, { male: true, female: true }],
    ["a language without a choice starts from its default", {}, "female", true, { male: true, female: true }],
    ["both off cannot stay", { eng: off }, "female", false, { male: true, female: false }],
  ] as const)("%s", (_name, voices, gender, on, english) => {
    const next = withVoice(structuredClone(voices), "eng", gender, on);
    expect(next.eng).toEqual(english);
  });

  test("a map missing a language reads that language's default", () => {
    expect(voiceEnabled({ eng: off }, "jpn", "female")).toBe(true);
    expect(voiceEnabled({ eng: off }, "eng", "male")).toBe(false);
  });

  test("the program's voices without Japanese keep the Japanese defaults", async () => {
    fake.state.settings = [{ kind: "voices", value: { eng: { male: false, female: true } }, updated_at: "2025-01-01T00:00:00Z" }];
    await reloadSettings();
    expect(settingsStore.get().voices).toEqual({ eng: { male: false, female: true }, jpn: { male: true, female: true } });
  });
});
