// The root layout (a full-window column in the theme's colours, with the once-per-load start-up
// work) and the application layout (title bar, update bar, page, dictionary-sync sheet).
import { Outlet } from "@tanstack/react-router";
import { useEffect } from "preact/compat";
import { DictionarySyncSheet } from "../components/DictionarySyncSheet";
import { TitleBar } from "../components/TitleBar";
import { UpdateBar } from "../components/UpdateBar";
import { api } from "../lib/api";
import { queries, queryKeys } from "../lib/queries";
import { useShortcut } from "../lib/shortcuts";
import { reportTimeZone } from "../lib/timeZone";
import { useQuery, useQueryClient } from "../lib/useQuery";
import { applyTextSize, setLocalSetting, settingsStore, stepTextSize } from "../settings/store";

let startedOnce = false;

function useAccountAndInstallOnce() {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (startedOnce) return;
    startedOnce = true;
    api
      .fetchAndUpdateAccount()
      .then((account) => {
        void queryClient.invalidateQueries({ queryKey: queryKeys.getAccount() });
        if (account) void reportTimeZone();
      })
      .catch(() => undefined);
    api.createOrUpdateInstall().catch(() => undefined);
  }, [queryClient]);
}

function useTextSize() {
  // The root font size follows the stored size at once, not after the next render.
  useEffect(() => {
    applyTextSize(settingsStore.get().textSize);
    return settingsStore.subscribe(() => applyTextSize(settingsStore.get().textSize));
  }, []);
  const step = (direction: 1 | -1) => (event: KeyboardEvent) => {
    event.preventDefault();
    const current = settingsStore.get().textSize;
    const next = stepTextSize(current, direction);
    if (next !== current) setLocalSetting("textSize", next);
  };
  useShortcut("=", step(1), { requireMeta: true });
  useShortcut("-", step(-1), { requireMeta: true });
}

export function RootLayout() {
  useTextSize();
  useAccountAndInstallOnce();
  return (
    <div class="flex h-screen w-screen flex-col overflow-hidden bg-background text-foreground">
      <Outlet />
    </div>
  );
}

export function AppLayout() {
  // The title bar's review badge shows the due cards; the layout keeps the queue fresh.
  useQuery(queries.listCardsForReview());
  useQuery(queries.listDictionaries());
  return (
    <>
      <TitleBar />
      <UpdateBar />
      <div class="flex min-h-0 flex-1 flex-col">
        <Outlet />
      </div>
      <DictionarySyncSheet />
    </>
  );
}
