import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell } from "../../src/bridge/fake";
import { canGoBack, canGoForward, emptyTrack, visit } from "../../src/lib/history";
import { matchesShortcut, shortcutLabel } from "../../src/lib/shortcuts";
import { updateErrorMessage } from "../../src/components/UpdateBar";

describe("history track", () => {
  const walk = (keys: string[]) => keys.reduce(visit, emptyTrack);
  test.each([
    [["initial"], false, false],
    [["initial", "a"], true, false],
    [["initial", "a", "initial"], false, true],
    [["initial", "a", "initial", "b"], true, false],
    [["initial", "a", "b", "a"], true, true],
  ])("after %j back %s forward %s", (keys, back, forward) => {
    const track = walk(keys);
    expect([canGoBack(track), canGoForward(track)]).toEqual([back, forward]);
  });

  test("a new key drops the keys ahead of the position", () => {
    expect(walk(["initial", "a", "b", "a", "c"]).keys).toEqual(["initial", "a", "c"]);
  });
});

describe("shortcuts", () => {
  beforeEach(() => {
    installFakeShell();
  });
  const input = () => document.createElement("input");
  const key = (init: KeyboardEventInit & { keyCode?: number }, target: EventTarget = document.body) => {
    const event = new KeyboardEvent("keydown", init);
    if (init.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: init.keyCode });
    Object.defineProperty(event, "target", { value: target });
    return event;
  };
  test.each([
    ["plain key", key({ key: "/" }), "/", false, true],
    ["plain key in a text field", key({ key: "/" }, input()), "/", false, false],
    ["auto-repeat", key({ key: "1", ctrlKey: true, repeat: true }), "1", true, false],
    ["composition", key({ key: "Enter", isComposing: true }), "Enter", false, false],
    ["composition key code", key({ key: "Enter", keyCode: 229 }), "Enter", false, false],
    ["command key on linux is Ctrl", key({ key: "f", ctrlKey: true }, input()), "f", true, true],
    ["Meta is not the command key on linux", key({ key: "f", metaKey: true }), "f", true, false],
  ])("%s", (_name, event, wanted, requireMeta, matches) => {
    expect(matchesShortcut(event, wanted, requireMeta, "linux")).toBe(matches);
  });

  test.each([
    ["linux", "Ctrl+F"],
    ["windows", "Ctrl+F"],
    ["macos", "⌘F"],
  ])("label on %s", (platform, label) => {
    expect(shortcutLabel("F", platform)).toBe(label);
  });
});

test.each([
  [new Error("disk full"), "disk full"],
  ["signature mismatch", "signature mismatch"],
  [{ code: 3 }, "unknown error"],
])("update error message of %j", (error, message) => {
  expect(updateErrorMessage(error)).toBe(message);
});
