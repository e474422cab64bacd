// The dictionary screen's notice of a dictionary that is not installed: retry after a failed
// download, or start the first one. Hidden once installed and while a download runs. A failure
// is told by its cause in the user's language; the program's own error text is in its log.
import { useMessages } from "../i18n/messages";
import { api } from "../lib/api";
import { dictionaryStatusStore } from "../lib/dictionaryStatus";
import { useStore } from "../lib/store";
import { AlertIcon, DownloadIcon } from "./icons";
import { Alert, Button } from "./ui";

const startSync = () => void api.syncDictionaries().catch(() => undefined);

export function DictionaryStatusAlert() {
  const { t } = useMessages();
  const status = useStore(dictionaryStatusStore);
  if (status.provisioned || status.phase === "downloading" || status.phase === "installing") return null;
  if (status.phase === "failed") {
    return (
      <Alert
        tone="destructive"
        icon={<AlertIcon />}
        action={
          <Button size="sm" variant="outline" onClick={startSync}>
            {t("dictionary.statusAlert.retry")}
          </Button>
        }
      >
        <p class="font-medium">{t("dictionary.statusAlert.failed")}</p>
        {status.error_kind && (
          <p data-part="failure-cause" class="mt-0.5 text-xs text-muted-foreground">
            {t(`dictionary.statusAlert.${status.error_kind}`)}
          </p>
        )}
      </Alert>
    );
  }
  return (
    <Alert
      tone="info"
      icon={<DownloadIcon />}
      action={
        <Button size="sm" variant="primary" onClick={startSync}>
          {t("dictionary.statusAlert.downloadNow")}
        </Button>
      }
    >
      <p class="font-medium">{t("dictionary.statusAlert.notInstalled")}</p>
    </Alert>
  );
}
