import { QueryObserver } from "@tanstack/query-core";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeShell, type FakeControls } from "../../src/bridge/fake";
import { captureError, startCrashReporting, traceNavigation } from "../../src/lib/crash";
import {
  createQueryClient,
  markAllStale,
  queries,
  refreshAll,
  searchPageGcTime,
} from "../../src/lib/queries";

let fake: FakeControls;
beforeEach(() => {
  fake = installFakeShell();
});

const count = (cmd: string) => fake.callsOf(cmd).length;

describe("query cache", () => {
  test("an empty search answers without a command", async () => {
    const client = createQueryClient();
    expect(await client.fetchQuery(queries.paginateEntries("eng", ""))).toEqual({
      entries: [],
      next_page: null,
    });
    expect(count("paginate_entries")).toBe(0);
  });

  test("a search is cached per language: English and Japanese for one text are two calls", async () => {
    const client = createQueryClient();
    await client.fetchQuery(queries.paginateEntries("eng", "hashi"));
    await client.fetchQuery(queries.paginateEntries("jpn", "hashi"));
    await client.fetchQuery(queries.paginateEntries("eng", "hashi"));
    expect(fake.callsOf("paginate_entries").map((call) => call.args)).toEqual([
      { lang: "eng", q: "hashi" },
      { lang: "jpn", q: "hashi" },
    ]);
  });

  test("refreshAll refetches every query; marking stale refetches only those in use", async () => {
    const client = createQueryClient();
    await client.fetchQuery(queries.listDictionaries());
    await client.fetchQuery(queries.getAccount());
    const observer = new QueryObserver(client, queries.getAccount());
    const stop = observer.subscribe(() => undefined);

    await markAllStale(client);
    expect([count("list_dictionaries"), count("get_account")]).toEqual([1, 2]);
    expect(client.getQueryState(queries.listDictionaries().queryKey)?.isInvalidated).toBe(true);

    await refreshAll(client);
    expect([count("list_dictionaries"), count("get_account")]).toEqual([2, 3]);
    stop();
  });

  test("a search page no screen shows is not re-run by refreshAll and leaves the cache", async () => {
    vi.useFakeTimers();
    try {
      const client = createQueryClient();
      const shown = new QueryObserver(client, queries.paginateEntries("eng", "hashi"));
      const stop = shown.subscribe(() => undefined);
      await vi.waitFor(() => expect(shown.getCurrentResult().isSuccess).toBe(true));
      await client.fetchQuery(queries.paginateEntries("eng", "left"));
      await client.fetchQuery(queries.getAccount());

      // Before it leaves the cache, a refresh marks the hidden page stale without re-running it.
      await refreshAll(client);
      expect(fake.callsOf("paginate_entries").map((call) => call.args.q)).toEqual(["hashi", "left", "hashi"]);
      expect(client.getQueryState(queries.paginateEntries("eng", "left").queryKey)?.isInvalidated).toBe(true);
      expect(count("get_account")).toBe(2);

      await vi.advanceTimersByTimeAsync(searchPageGcTime + 1);
      const cached = client.getQueryCache().getAll().map((query) => query.queryKey[0]);
      expect(cached.sort()).toEqual(["get_account", "paginate_entries"]);

      await refreshAll(client);
      expect(fake.callsOf("paginate_entries").map((call) => call.args.q)).toEqual(["hashi", "left", "hashi", "hashi"]);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });

  test("the card list pages on with next_page", async () => {
    fake.state.cards = [];
    const client = createQueryClient();
    const first = await client.fetchInfiniteQuery(queries.paginateCards("ru"));
    expect(first.pages).toHaveLength(1);
    expect(fake.callsOf("paginate_cards")[0]?.args).toEqual({ q: "ru", page: null, perPage: 50 });
  });
});

describe("crash reporting", () => {
  test("errors carry release and tags; navigations are sampled", () => {
    const sent: Record<string, unknown>[] = [];
    let roll = 0.5;
    startCrashReporting({
      endpoint: "http://127.0.0.1:1/crash",
      release: "v0.1.0-linux",
      sendDefaultUserData: false,
      tracesSampleRate: 0.1,
      random: () => roll,
      send: (_endpoint, body) => sent.push(JSON.parse(body)),
    });
    captureError("Page not found", { location: "error-fallback" });
    traceNavigation("/", "/cards", 12.4);
    roll = 0.05;
    traceNavigation("/", "/cards", 12.4);
    expect(sent).toMatchObject([
      { kind: "error", message: "Page not found", release: "v0.1.0-linux", tags: { location: "error-fallback" } },
      { kind: "navigation", from: "/", to: "/cards", duration_ms: 12 },
    ]);
    expect(sent).toHaveLength(2);
  });
});

describe("offline machine", () => {
  test("queries still run when the webview reports no network", async () => {
    const { onlineManager } = await import("@tanstack/query-core");
    onlineManager.setOnline(false);
    try {
      const client = createQueryClient();
      await expect(client.fetchQuery(queries.listDictionaries())).resolves.toHaveLength(2);
    } finally {
      onlineManager.setOnline(true);
    }
  });
});
