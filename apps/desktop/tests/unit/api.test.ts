import { beforeEach, describe, expect, test } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import { api, CommandError } from "../../src/lib/api";

let fake: FakeControls;
beforeEach(() => {
  fake = installFakeShell({ state: { account: { email: "a@b.c", username: "a" } } });
});

describe("api", () => {
  test.each([
    ["log", () => api.log("error", { event: "x" }), { level: "error", data: { event: "x" } }],
    ["open_browser", () => api.openBrowser("/support"), { path: "/support" }],
    ["update_account", () => api.updateAccount({ timeZone: "Asia/Tokyo" }), { timeZone: "Asia/Tokyo" }],
    ["set_setting", () => api.setSetting("session_budget", null), { kind: "session_budget", value: null }],
    ["enable_dictionary", () => api.enableDictionary("eng", "jpn"), { langAlpha: "eng", langBeta: "jpn" }],
    ["paginate_entries", () => api.paginateEntries({ lang: "eng-jpn", q: "ru" }), { lang: "eng-jpn", q: "ru" }],
    ["paginate_cards", () => api.paginateCards({ q: null, page: null, perPage: 50 }), { q: null, page: null, perPage: 50 }],
    ["delete_card_by_entry_id", () => api.deleteCardByEntryId("e1"), { entryId: "e1" }],
    ["create_feedback_report", () => api.createFeedbackReport({ entry_id: "e1", issue: "pos", notes: "" }),
      { feedbackReport: { entry_id: "e1", issue: "pos", notes: "" } }],
    ["get_account", () => api.getAccount(), {}],
  ] as const)("%s is sent with the keys the command reads", async (cmd, call, args) => {
    await call().catch(() => undefined);
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  test("grading and note updates nest their records", async () => {
    fake.state.cards = [];
    await api.gradeCard("c1", true, { duration_ms: 1200, mode: "type" }).catch(() => undefined);
    await api.updateCard({ id: "c1", notes: null }).catch(() => undefined);
    expect(fake.calls.map((call) => call.args)).toEqual([
      { cardId: "c1", correct: true, context: { duration_ms: 1200, mode: "type" } },
      { cardInput: { id: "c1", notes: null } },
    ]);
  });

  test("a rejected command becomes a CommandError with the program's text", async () => {
    fake.failures.list_dictionaries = "database is locked";
    const error = await api.listDictionaries().catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(CommandError);
    expect(error).toMatchObject({ command: "list_dictionaries", message: "database is locked" });
  });
});
