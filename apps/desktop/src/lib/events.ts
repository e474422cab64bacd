// The interface's reactions to the program's events, subscribed once at start for the page's life.
// "login_complete" and "login_failed" are heard only by an open sign-in view.
import type { QueryClient } from "@tanstack/query-core";
import type { NemloShell } from "../bridge/contract";
import { reloadSettings } from "../settings/store";
import { receiveStatusEvent } from "./dictionaryStatus";
import { logger } from "./logger";
import { markAllStale } from "./queries";

export interface EventContext {
  host: NemloShell;
  queryClient: QueryClient;
  navigate: (path: string) => void;
}

// A link's query may carry a one-time code: the log keeps everything else.
function withoutQuery(url: string): string {
  return url.replace(/\?[^#]*/, "");
}

function dataChanged(queryClient: QueryClient): void {
  void markAllStale(queryClient);
  void reloadSettings();
}

export function subscribeEvents({ host, queryClient, navigate }: EventContext): void {
  host.listen("deep_link", (payload) => {
    logger.backend.info("deep_link", { url: withoutQuery(payload.url), path: payload.path });
    if (payload.path === "/settings") navigate("/settings");
  });
  host.listen("db_changed", () => {
    logger.debug("db_changed");
    dataChanged(queryClient);
  });
  host.listen("cards_sync_started", () => logger.debug("cards_sync_started"));
  host.listen("cards_sync_completed", () => {
    logger.debug("cards_sync_completed");
    dataChanged(queryClient);
  });
  host.listen("dictionary_sync_status", (status) => {
    logger.debug("dictionary_sync_status", { status });
    if (receiveStatusEvent(status)) void markAllStale(queryClient);
  });
}
