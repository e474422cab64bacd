// The sentence a card was saved from, with the headword's first occurrence in bold, the date it was
// saved and, when the page's address can be read, a link to it that opens in the system browser.
import { shell } from "../../bridge/contract";
import { useMessages } from "../../i18n/messages";
import { LinkIcon } from "./icons";

export interface CardContextProps {
  headword: string;
  sentence: string | null;
  url: string | null;
  savedAt: string;
  lang: string;
}

function hostOf(url: string): string | null {
  try {
    const host = new URL(url).host;
    return host === "" ? null : host.replace(/^www\./, "");
  } catch {
    return null;
  }
}

function withHeadword(sentence: string, headword: string) {
  const at = headword === "" ? -1 : sentence.toLowerCase().indexOf(headword.toLowerCase());
  if (at < 0) return sentence;
  return (
    <>
      {sentence.slice(0, at)}
      <strong class="font-semibold text-foreground">{sentence.slice(at, at + headword.length)}</strong>
      {sentence.slice(at + headword.length)}
    </>
  );
}

export function CardContext(props: CardContextProps) {
  const { t, locale } = useMessages();
  if (!props.sentence) return null;
  const host = props.url ? hostOf(props.url) : null;
  const url = props.url;
  const saved = new Date(props.savedAt);
  const date = Number.isNaN(saved.getTime())
    ? ""
    : new Intl.DateTimeFormat(locale, { year: "2-digit", month: "2-digit", day: "2-digit" }).format(saved);
  return (
    <section class="flex flex-col gap-1.5" data-part="card-context">
      <h3 class="text-xs font-medium tracking-wide text-muted-foreground uppercase">
        {t("common.cardContext.label")}
      </h3>
      <p class="text-sm leading-6 text-muted-foreground" lang={props.lang === "jpn" ? "ja" : undefined}>
        {withHeadword(props.sentence, props.headword)}
      </p>
      <p class="flex items-center gap-2 text-xs text-muted-foreground">
        <span>{date}</span>
        {host && url && (
          <a
            href={url}
            class="inline-flex items-center gap-1 text-soft-foreground hover:underline"
            onClick={(event) => {
              event.preventDefault();
              void shell().opener.openUrl(url);
            }}
          >
            {host}
            <LinkIcon size={12} />
          </a>
        )}
      </p>
    </section>
  );
}
