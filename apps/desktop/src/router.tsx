// The route table. Loaders fill the query cache before a screen renders; links preload their
// route's data on hover or focus; an error while loading or rendering shows the error screen, and
// a path that matches no route shows it with "Page not found".
import type { QueryClient } from "@tanstack/query-core";
import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  redirect,
  type RouterHistory,
} from "@tanstack/react-router";
import { ErrorFallback, NotFound } from "./components/ErrorFallback";
import { traceNavigation } from "./lib/crash";
import { queries } from "./lib/queries";
import { rememberCard } from "./lib/rememberedCard";
import { searchQuery } from "./lib/searchText";
import { AppLayout, RootLayout } from "./routes/layouts";
import * as screens from "./routes/screens";
import { DictionaryScreen } from "./routes/dictionary";
import * as onboard from "./routes/onboard";
import * as settings from "./routes/settings";
import { setLocalSetting, settingsStore } from "./settings/store";

export interface RouterContext {
  queryClient: QueryClient;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootLayout,
  notFoundComponent: NotFound,
});

const storedDictionary = () => settingsStore.get().lang;

const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  loader: async ({ context }) => {
    let empty = false;
    try {
      empty = (await context.queryClient.ensureQueryData(queries.listDictionaries())).length === 0;
    } catch {
      // A failing list counts as dictionaries being present.
    }
    if (empty) throw redirect({ to: "/onboard/locale" });
    throw redirect({ to: "/dict/$lang", params: { lang: storedDictionary() } });
  },
});

const appRoute = createRoute({
  getParentRoute: () => rootRoute,
  id: "_app",
  component: AppLayout,
  // Runs once for the page's life.
  staleTime: Infinity,
  shouldReload: false,
  loader: async ({ context }) => {
    await Promise.all([
      // A failing list leads on to the dictionary screen, as at "/", not to the error screen.
      context.queryClient.ensureQueryData(queries.listDictionaries()).catch(() => undefined),
      context.queryClient.ensureQueryData(queries.listCardsForReview()),
    ]);
  },
});

export interface DictionarySearch {
  q?: string;
  entryId?: string;
}

export function validateDictionarySearch(search: Record<string, unknown>): DictionarySearch {
  const result: DictionarySearch = {};
  const q = typeof search.q === "string" ? searchQuery(search.q) : "";
  if (q !== "") result.q = q;
  if (typeof search.entryId === "string") result.entryId = search.entryId;
  return result;
}

const dictionaryRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "dict/$lang",
  validateSearch: validateDictionarySearch,
  loaderDeps: ({ search }) => ({ q: search.q ?? "" }),
  loader: async ({ context, params, deps, preload }) => {
    if (!preload) setLocalSetting("lang", params.lang);
    await Promise.all([
      context.queryClient.ensureQueryData({ ...queries.getAccount(), revalidateIfStale: true }),
      context.queryClient.ensureQueryData({
        ...queries.paginateEntries(params.lang, deps.q),
        revalidateIfStale: true,
      }),
    ]);
  },
  component: DictionaryScreen,
});

const cardsRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "cards",
  loader: ({ context }) => context.queryClient.ensureInfiniteQueryData(queries.paginateCards("")),
  component: screens.CardsScreen,
});

const cardsIndexRoute = createRoute({
  getParentRoute: () => cardsRoute,
  path: "/",
  component: screens.CardsEmptyPane,
});

const cardRoute = createRoute({
  getParentRoute: () => cardsRoute,
  path: "$cardId",
  loader: async ({ context, params, preload }) => {
    if (!preload) rememberCard(params.cardId);
    await context.queryClient.ensureQueryData({
      ...queries.showCard(params.cardId),
      revalidateIfStale: true,
    });
  },
  component: screens.CardScreen,
  errorComponent: screens.CardLoadError,
});

const reviewRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "review",
  component: screens.ReviewScreen,
});

const settingsRoute = createRoute({
  getParentRoute: () => appRoute,
  path: "settings",
  component: settings.SettingsLayout,
});

const generalSettingsRoute = createRoute({
  getParentRoute: () => settingsRoute,
  path: "/",
  loader: ({ context }) =>
    context.queryClient.ensureQueryData({ ...queries.getAccount(), revalidateIfStale: true }),
  component: settings.GeneralSettingsScreen,
});

const shortcutsRoute = createRoute({
  getParentRoute: () => settingsRoute,
  path: "shortcuts",
  component: settings.ShortcutsScreen,
});

const onboardLocaleRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "onboard/locale",
  component: onboard.OnboardLocaleScreen,
});

const onboardDictionariesRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "onboard/dictionaries",
  component: onboard.OnboardDictionariesScreen,
});

const onboardLoginRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "onboard/login",
  loader: async ({ context }) => {
    const account = await context.queryClient.ensureQueryData(queries.getAccount());
    if (account) throw redirect({ to: "/dict/$lang", params: { lang: storedDictionary() } });
  },
  component: onboard.OnboardLoginScreen,
});

export const routeTree = rootRoute.addChildren([
  indexRoute,
  appRoute.addChildren([
    dictionaryRoute,
    cardsRoute.addChildren([cardsIndexRoute, cardRoute]),
    reviewRoute,
    settingsRoute.addChildren([generalSettingsRoute, shortcutsRoute]),
  ]),
  onboardLocaleRoute,
  onboardDictionariesRoute,
  onboardLoginRoute,
]);

export function createAppRouter(queryClient: QueryClient, history?: RouterHistory) {
  const router = createRouter({
    routeTree,
    context: { queryClient },
    ...(history ? { history } : {}),
    defaultPreload: "intent",
    defaultPreloadStaleTime: 0,
    defaultErrorComponent: ErrorFallback,
    defaultNotFoundComponent: NotFound,
    notFoundMode: "root",
  });
  let started = 0;
  let from = router.state.location.pathname;
  router.subscribe("onBeforeNavigate", () => {
    started = performance.now();
  });
  router.subscribe("onResolved", ({ toLocation }) => {
    traceNavigation(from, toLocation.pathname, performance.now() - started);
    from = toLocation.pathname;
  });
  return router;
}

export type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
