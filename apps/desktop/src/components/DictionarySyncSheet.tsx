// The dictionary-sync sheet at the bottom of the window: open while the dictionary downloads or
// installs; it never blocks the rest of the interface.
import { dictionaryStatusStore } from "../lib/dictionaryStatus";
import type { DictionarySyncStatus } from "../lib/records";
import { useStore } from "../lib/store";
import { useMessages } from "../i18n/messages";

export function downloadPercent(status: DictionarySyncStatus): number {
  if (!status.total_mb) return 0;
  return Math.min(100, ((status.downloaded_mb ?? 0) / status.total_mb) * 100);
}

export function DictionarySyncSheet() {
  const { t, locale } = useMessages();
  const status = useStore(dictionaryStatusStore);
  if (status.phase !== "downloading" && status.phase !== "installing") return null;
  const installing = status.phase === "installing";
  const percent = downloadPercent(status);
  const line = installing
    ? t("common.syncProgress.installing")
    : percent > 0
      ? t("common.syncProgress.downloadingProgress", {
          percent: new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(percent),
        })
      : t("common.syncProgress.downloading");
  return (
    <section
      role="status"
      aria-label={t("common.syncProgress.title")}
      aria-description={t("common.syncProgress.description")}
      class="fixed inset-x-0 bottom-0 z-40 border-t border-border bg-popover p-4 text-popover-foreground shadow-lg"
    >
      <div class="mb-3 h-1 w-full overflow-hidden rounded-full bg-muted">
        <div
          class={`h-full bg-primary ${installing ? "w-full animate-pulse" : ""}`}
          style={installing ? undefined : { width: `${percent}%` }}
        />
      </div>
      <p class="text-sm font-medium">{line}</p>
      <p class="text-sm text-muted-foreground">{t("common.syncProgress.keepGoing")}</p>
    </section>
  );
}
