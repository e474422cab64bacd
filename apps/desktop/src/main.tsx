// Start-up of the interface, in order: settings, remembered card and query cache; crash reporting;
// the program's events, the settings reload and the dictionary status; the theme; the view tree.
import { render } from "preact";
import { App } from "./App";
import { shell, type NemloShell } from "./bridge/contract";
import { readStatusAtStart } from "./lib/dictionaryStatus";
import { subscribeEvents } from "./lib/events";
import { startCrashReporting } from "./lib/crash";
import { createQueryClient, followWindowFocus } from "./lib/queries";
import { readRememberedCard } from "./lib/rememberedCard";
import { createAppRouter } from "./router";
import { applyTheme, readStoredSettings, reloadSettings, settingsStore, type Theme } from "./settings/store";
import "./styles.css";

async function hostShell(): Promise<NemloShell> {
  if (import.meta.env.DEV && !window.__nemlo) {
    // `vite` in a plain browser: run against the in-page fake of the program.
    const { installFakeShell } = await import("./bridge/fake");
    installFakeShell();
  }
  return shell();
}

async function start(): Promise<void> {
  const host = await hostShell();
  // The shell serves the entry page as "/index.html"; the routes start at "/".
  if (window.location.pathname === "/index.html") window.history.replaceState(null, "", "/");

  settingsStore.set(readStoredSettings());
  readRememberedCard();
  const queryClient = createQueryClient();
  followWindowFocus(host);
  const router = createAppRouter(queryClient);

  startCrashReporting({
    endpoint: __NEMLO_CRASH_ENDPOINT__,
    release: `v${__NEMLO_VERSION__}-${host.platform}`,
    sendDefaultUserData: true,
    tracesSampleRate: 0.1,
  });

  subscribeEvents({ host, queryClient, navigate: (path) => void router.navigate({ to: path }) });
  // Both are sent now, in this order; neither waits for the other's reply.
  void reloadSettings();
  void readStatusAtStart();

  // The window paints its own background in the theme too, so that no start shows a white frame.
  const showTheme = (theme: Theme) => {
    applyTheme(theme);
    host.window.setTheme(theme);
  };
  let shownTheme = settingsStore.get().theme;
  showTheme(shownTheme);
  settingsStore.subscribe(() => {
    const { theme } = settingsStore.get();
    if (theme !== shownTheme) showTheme((shownTheme = theme));
  });

  const root = document.getElementById("root");
  if (!root) throw new Error("the page has no element with id root");
  render(<App queryClient={queryClient} router={router} />, root);
}

void start();
