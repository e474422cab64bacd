// One dictionary's switch on the settings screen. Turning one on enables it and starts a download;
// turning one off disables it and makes the first remaining dictionary the stored one. The last
// enabled dictionary is locked on.
import { useState } from "preact/compat";
import { useMessages } from "../i18n/messages";
import { api } from "../lib/api";
import { queries, refreshAll } from "../lib/queries";
import type { ZariDictionary } from "../lib/records";
import { useQuery, useQueryClient } from "../lib/useQuery";
import { setLocalSetting } from "../settings/store";
import { Row, Switch, Tip } from "./ui";

export function dictionaryKey(alpha: string, beta: string): string {
  return alpha === beta ? alpha : `${alpha}-${beta}`;
}

export function DictionaryToggle(props: { alpha: string; beta: string; label: string }) {
  const { t } = useMessages();
  const queryClient = useQueryClient();
  const dictionaries: ZariDictionary[] = useQuery(queries.listDictionaries()).data ?? [];
  const key = dictionaryKey(props.alpha, props.beta);
  const enabled = dictionaries.some((d) => d.key === key);
  const [requested, setRequested] = useState<boolean | null>(null);
  const locked = dictionaries.length === 1 && enabled;
  const change = async (on: boolean) => {
    setRequested(on);
    try {
      if (on) {
        await api.enableDictionary(props.alpha, props.beta);
        api.syncDictionaries().catch(() => undefined);
        await refreshAll(queryClient);
      } else {
        await api.disableDictionary(props.alpha, props.beta);
        await refreshAll(queryClient);
        const remaining = await api.listDictionaries();
        if (remaining[0]) setLocalSetting("lang", remaining[0].key);
      }
    } catch {
      // The switch goes back to the real state.
    } finally {
      setRequested(null);
    }
  };
  const labelId = `dictionary-${key}`;
  const control = (
    <Switch
      name={key}
      checked={requested ?? enabled}
      disabled={locked || requested !== null}
      labelledBy={labelId}
      onChange={(on) => void change(on)}
    />
  );
  return (
    <Row label={props.label} labelId={labelId}>
      {locked ? (
        <Tip side="top" text={t("settings.dictionaryToggle.atLeastOneEnabled")}>
          <span tabIndex={0} class="inline-flex rounded-full">
            {control}
          </span>
        </Tip>
      ) : (
        control
      )}
    </Row>
  );
}
