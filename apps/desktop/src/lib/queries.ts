// The query cache: its defaults, the keys and fetchers of every query, and the two ways of
// refreshing it. Keys are the command name followed by its arguments.
import {
  QueryClient,
  focusManager,
  type FetchInfiniteQueryOptions,
  type Query,
  type QueryKey,
} from "@tanstack/query-core";
import type { NemloShell } from "../bridge/contract";
import { api } from "./api";
import type { Page, ZariCard } from "./records";

export const defaultStaleTime = 30_000;
/** How long a search's page stays cached once no screen shows it. A search is a quick local call,
 *  while every cached page is held in memory and refetched by each `refreshAll`, so a long session
 *  keeps only its recent searches. */
export const searchPageGcTime = 60_000;
export const cardsPerPage = 50;

/** The page's one cache, mounted so that it follows the window's focus for the page's life.
 *  Commands are local calls, so they run whatever the network says ("always"): an offline machine
 *  must not pause them. A failed command is not retried; its error is the answer. */
export function createQueryClient(): QueryClient {
  const client = new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: defaultStaleTime,
        refetchOnWindowFocus: true,
        networkMode: "always",
        retry: false,
      },
      mutations: { networkMode: "always", retry: false },
    },
  });
  client.mount();
  return client;
}

/** Lets the cache's focus state follow the window's native focus changes. */
export function followWindowFocus(host: NemloShell): void {
  focusManager.setEventListener((setFocused) => host.window.onFocusChanged(setFocused));
}

export const queryKeys = {
  listDictionaries: () => ["list_dictionaries"] as const,
  getAccount: () => ["get_account"] as const,
  listCardsForReview: () => ["list_cards_for_review"] as const,
  paginateEntries: (lang: string, q: string) => ["paginate_entries", lang, q] as const,
  showCard: (cardId: string) => ["show_card", cardId] as const,
  paginateCards: (q: string) => ["paginate_cards", q] as const,
};

const noEntries: Page<never> = { entries: [], next_page: null };

/** The options of one query: its key, its fetcher and any freshness of its own. */
export interface QueryDefinition<T, K extends QueryKey = QueryKey> {
  queryKey: K;
  queryFn: () => Promise<T>;
  staleTime?: number;
  gcTime?: number;
  refetchInterval?: number;
  structuralSharing?: boolean;
}

function queryOptions<T, K extends QueryKey>(options: QueryDefinition<T, K>) {
  return options;
}

export type CardPages = FetchInfiniteQueryOptions<
  Page<ZariCard>,
  Error,
  Page<ZariCard>,
  readonly ["paginate_cards", string],
  number | null
>;

export const queries = {
  listDictionaries: () =>
    queryOptions({ queryKey: queryKeys.listDictionaries(), queryFn: () => api.listDictionaries() }),
  getAccount: () =>
    queryOptions({ queryKey: queryKeys.getAccount(), queryFn: () => api.getAccount() }),
  listCardsForReview: () =>
    queryOptions({
      queryKey: queryKeys.listCardsForReview(),
      queryFn: () => api.listCardsForReview(),
      staleTime: 0,
      refetchInterval: 60_000,
      // Every grade refetches the queue, and its users take every reply as new; comparing the
      // whole queue deeply with the last one would cost each review step a millisecond or more.
      structuralSharing: false,
    }),
  paginateEntries: (lang: string, q: string) =>
    queryOptions({
      queryKey: queryKeys.paginateEntries(lang, q),
      queryFn: () => (q === "" ? Promise.resolve(noEntries) : api.paginateEntries({ lang, q })),
      gcTime: searchPageGcTime,
    }),
  showCard: (cardId: string) =>
    queryOptions({ queryKey: queryKeys.showCard(cardId), queryFn: () => api.showCard(cardId) }),
  paginateCards: (q: string): CardPages => ({
    queryKey: queryKeys.paginateCards(q),
    queryFn: ({ pageParam }) =>
      api.paginateCards({ q: q === "" ? null : q, page: pageParam, perPage: cardsPerPage }),
    initialPageParam: null,
    getNextPageParam: (page) => page.next_page ?? undefined,
  }),
};

/** A search page no screen shows: a long session holds many, and a refresh must not re-run them all. */
function isHiddenSearchPage(query: Query): boolean {
  return query.queryKey[0] === "paginate_entries" && !query.isActive();
}

/** Marks every query stale and refetches all of them, used or not, except the search pages no
 *  screen shows, which refetch when next shown; ends nearly every change. */
export async function refreshAll(client: QueryClient): Promise<void> {
  await Promise.all([
    client.invalidateQueries({ refetchType: "all", predicate: (query) => !isHiddenSearchPage(query) }),
    client.invalidateQueries({ refetchType: "none", predicate: isHiddenSearchPage }),
  ]);
}

/** Marks every query stale: those in use refetch at once, the others when next used. */
export function markAllStale(client: QueryClient): Promise<void> {
  return client.invalidateQueries();
}
