// A card's context: the sentence it was saved from with the headword in bold (three text nodes,
// never markup), the date it was saved, and the page it came from, opened in the system browser.
import { shell } from "../../bridge/contract";
import { useMessages } from "../../i18n/messages";
import { contextHost, splitContext } from "../../lib/entryModel";
import { ExternalIcon } from "../icons";

const dateFormats = new Map<string, Intl.DateTimeFormat>();

/** The short date of a card's context in `locale`. The format is made once per locale: making
 *  one loads the locale's date data, which the first time costs several milliseconds. */
export function contextDateFormat(locale: string): Intl.DateTimeFormat {
  let format = dateFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { year: "2-digit", month: "2-digit", day: "2-digit" });
    dateFormats.set(locale, format);
  }
  return format;
}

export function CardContext(props: {
  headword: string;
  sentence: string | null;
  url: string | null;
  insertedAt: string;
}) {
  const { t, locale } = useMessages();
  if (!props.sentence) return null;
  const parts = splitContext(props.sentence, props.headword);
  const host = contextHost(props.url);
  const url = props.url;
  const date = contextDateFormat(locale).format(new Date(props.insertedAt));
  return (
    <section data-part="card-context" class="flex flex-col gap-1.5">
      <h3 class="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{t("common.cardContext.label")}</h3>
      <p data-part="context-sentence" class="text-sm leading-relaxed">
        {parts ? (
          <>
            {parts[0]}
            <strong class="font-semibold">{parts[1]}</strong>
            {parts[2]}
          </>
        ) : (
          props.sentence
        )}
      </p>
      <p class="flex items-center gap-2 text-xs text-muted-foreground">
        <span>{date}</span>
        {host && url && (
          <a
            href={url}
            data-part="context-link"
            class="inline-flex items-center gap-1 text-link hover:underline"
            onClick={(event) => {
              event.preventDefault();
              shell().opener.openUrl(url).catch(() => undefined);
            }}
          >
            {host}
            <ExternalIcon size={12} />
          </a>
        )}
      </p>
    </section>
  );
}
