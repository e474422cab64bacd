// The word-form table of one homograph group: one row per form showing the best inflection for the
// polite and negative chips (both off at first), with the labels of its axes that differ.
import { useState } from "preact/compat";
import { localeLanguage, useMessages } from "../../i18n/messages";
import { bestInflection, capitalise, type HomographGroup } from "../../lib/entryModel";

function Chip(props: { label: string; pressed: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={props.pressed}
      onClick={props.onToggle}
      class={`rounded-full border px-2.5 py-0.5 text-xs font-medium transition-colors ${
        props.pressed
          ? "border-primary bg-primary text-primary-foreground"
          : "border-border-strong text-muted-foreground hover:bg-accent"
      }`}
    >
      {props.label}
    </button>
  );
}

export function InflectionTable({ group, lang }: { group: HomographGroup; lang: string }) {
  const { t, locale } = useMessages();
  const [polite, setPolite] = useState(false);
  const [negative, setNegative] = useState(false);
  if (!group.inflectionsByForm.some(([, inflections]) => inflections.length > 0)) return null;
  const interfaceLang = localeLanguage(locale);
  const posName = group.posTranslations[interfaceLang] || group.pos;
  const hasTone = group.inflections.some((i) => i.tone !== null);
  const hasPolarity = group.inflections.some((i) => i.polarity !== null);
  const wanted = {
    polarity: negative ? ("negative" as const) : ("positive" as const),
    tone: polite ? ("polite" as const) : ("plain" as const),
  };
  const heading = `${t("common.inflectionTable.wordForms")}・${posName}`;
  return (
    <section aria-label={heading} data-part="word-forms" class="mt-4 rounded-lg border border-border bg-surface-1">
      <div class="flex items-center justify-between gap-2 border-b border-border px-3 py-2">
        <h4 class="text-xs font-semibold tracking-wide text-muted-foreground">{heading}</h4>
        <div class="flex gap-1.5">
          {hasTone && (
            <Chip label={t("common.inflectionTable.polite")} pressed={polite} onToggle={() => setPolite(!polite)} />
          )}
          {hasPolarity && (
            <Chip
              label={t("common.inflectionTable.negative")}
              pressed={negative}
              onToggle={() => setNegative(!negative)}
            />
          )}
        </div>
      </div>
      <table class="w-full text-sm">
        <tbody>
          {group.inflectionsByForm.map(([form, inflections]) => {
            const row = bestInflection(inflections, wanted);
            if (!row) return null;
            const label = inflections[0]?.form_translations[interfaceLang] || form;
            return (
              <tr key={form} class="border-b border-border last:border-0">
                <th scope="row" class="w-2/5 px-3 py-1.5 text-left font-normal text-muted-foreground">
                  {capitalise(label)}
                </th>
                <td class="px-3 py-1.5" lang={lang === "jpn" ? "ja" : "en"}>
                  <span class="font-medium">{row.texts}</span>
                  {row.labels.length > 0 && (
                    <span class="ml-2 text-xs text-muted-foreground">
                      {row.labels.map((axis) => t(`common.inflectionTable.${axis}`)).join(" ")}
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
