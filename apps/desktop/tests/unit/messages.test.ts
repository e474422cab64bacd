import { describe, expect, test } from "vitest";
import { createMessages, loadCatalogue, localeLanguage, type MessageKey } from "../../src/i18n/messages";
import { en } from "../../src/i18n/messages/en";

function keys(node: object, prefix = ""): string[] {
  return Object.entries(node).flatMap(([key, value]) =>
    typeof value === "string" ? [prefix + key] : keys(value as object, `${prefix}${key}.`),
  );
}

describe("messages", () => {
  test("the Japanese catalogue has exactly the English keys", async () => {
    const { ja } = await import("../../src/i18n/messages/ja");
    expect(keys(ja).sort()).toEqual(keys(en).sort());
  });

  test("Japanese is merged over a copy of English", async () => {
    const merged = await loadCatalogue("ja");
    expect(merged.root.errorFallback.reload).toBe("再読み込み");
    expect(en.root.errorFallback.reload).toBe("Reload");
  });

  test("plurals, placeholders and tags format", () => {
    const { t, rich } = createMessages("en", en);
    expect(t("review.clock.cardsLeft", { cards: 1 })).toBe("1 card");
    expect(t("review.clock.cardsLeft", { cards: 3 })).toBe("3 cards");
    expect(t("dictionary.noResults.empty", { q: "<b>x</b>" })).toBe("No results for ‘<b>x</b>’");
    const icon = { type: "arrow-icon" };
    expect(rich("onboard.dictionaries.eng", { arrow: () => icon })).toEqual(["English ", icon, " English"]);
    // Without a renderer of its own the arrow tag still formats.
    expect(t("onboard.dictionaries.engJpn")).toBe("English → Japanese");
  });

  test.each([
    ["a missing leaf", "root.errorFallback.nowhere"],
    ["a missing branch", "nowhere.at.all"],
    ["a branch, not a text", "root.errorFallback"],
  ])("%s shows as its key", (_case, key) => {
    const { t, rich } = createMessages("en", en);
    expect(t(key as MessageKey)).toBe(key);
    expect(rich(key as MessageKey)).toBe(key);
  });

  test.each([
    ["en", "eng"],
    ["ja", "jpn"],
    ["fr", "fr"],
  ])("locale %s picks language %s", (locale, language) => {
    expect(localeLanguage(locale)).toBe(language);
  });
});
