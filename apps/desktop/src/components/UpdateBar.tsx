// Application updates: each time the application layout is shown the shell's updater is asked for
// an update; one that is found is offered in a bar under the title bar. Installing prepares the
// program, downloads and installs with progress written to the log, then offers a restart. A
// failure clears the downloading state and returns to the bar, so it can be tried again.
import { useEffect, useState } from "preact/compat";
import { shell, type UpdateInfo } from "../bridge/contract";
import { useMessages } from "../i18n/messages";
import { api } from "../lib/api";
import { logger } from "../lib/logger";
import { DownloadIcon, Spinner } from "./icons";
import { Button, Dialog } from "./ui";

export function updateErrorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "unknown error";
}

/** Prepares, downloads and installs; resolves once installed, rejects with the failure. */
export async function installUpdate(): Promise<void> {
  const host = shell();
  await api.prepareUpdate();
  let downloaded = 0;
  await host.updater.downloadAndInstall((event) => {
    if (event.event === "started") {
      void logger.backend.info("download_update_started", { contentLength: event.contentLength ?? 0 });
    } else if (event.event === "progress") {
      downloaded += event.chunkLength;
      logger.debug("download_update_progress", { downloaded });
    } else {
      void logger.backend.info("download_update_finished", {});
    }
  });
}

export function UpdateBar() {
  const { t } = useMessages();
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [downloading, setDownloading] = useState(false);
  useEffect(() => {
    let current = true;
    shell()
      .updater.check()
      .then((found) => current && setUpdate(found))
      .catch((error: unknown) => {
        void logger.backend.error("check_update_error", { message: updateErrorMessage(error) });
      });
    return () => {
      current = false;
    };
  }, []);
  if (!update) return null;
  const start = () => {
    setOpen(true);
    setDownloading(true);
    installUpdate()
      .then(() => {
        // The installer on Windows restarts the program itself; the dialog stays as it is.
        if (shell().platform !== "windows") setDownloading(false);
      })
      .catch((error: unknown) => {
        void logger.backend.error("update_error", { message: updateErrorMessage(error) });
        setDownloading(false);
        setOpen(false);
      });
  };
  return (
    <>
      <div
        role="region"
        aria-label={t("common.updaterBar.newUpdateAvailable")}
        data-part="update-bar"
        class="flex h-9 shrink-0 items-center justify-center gap-2 border-b border-border bg-soft text-sm text-soft-foreground"
      >
        <DownloadIcon size={14} />
        <span>{t("common.updaterBar.newUpdateAvailable")}</span>
        <button type="button" class="font-semibold underline underline-offset-2" onClick={start} disabled={downloading}>
          {t("common.updaterBar.installUpdate")}
        </button>
      </div>
      <Dialog
        name="update"
        open={open}
        onClose={() => undefined}
        dismissible={false}
        title={t("common.updaterBar.newVersionAvailable")}
        description={downloading ? t("common.updaterBar.pleaseWait") : t("common.updaterBar.readyToRestart")}
      >
        <div class="flex justify-end">
          <Button
            variant="primary"
            disabled={downloading}
            onClick={() => void shell().process.restart().catch(() => undefined)}
          >
            {downloading ? (
              <>
                <Spinner />
                {t("common.updaterBar.downloading")}
              </>
            ) : (
              t("common.updaterBar.restart")
            )}
          </Button>
        </div>
      </Dialog>
    </>
  );
}
