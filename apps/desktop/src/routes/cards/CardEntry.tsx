// The dictionary entry of a card, as the card page and the review's answer side show it: the
// headword with the caller's controls, then each sense's meaning in the card's target language.
import type { ComponentChildren } from "preact";
import type { ZariCard, ZariSense } from "../../lib/records";

const jaIf = (lang: string) => (lang === "jpn" ? "ja" : undefined);

function meaning(sense: ZariSense, source: string, target: string): string {
  if (source === target) return sense.definition;
  const translation = sense.translations[target];
  if (!translation) return "";
  const glosses = translation.glosses.map((gloss) => gloss.text).join(", ");
  return translation.qualifier ? `[${translation.qualifier.text}] ${glosses}` : glosses;
}

export function CardEntry(props: { card: ZariCard; controls?: ComponentChildren }) {
  const { card } = props;
  const meaningLang = card.lang === card.target_lang ? card.lang : card.target_lang;
  return (
    <article data-part="entry" class="flex flex-col gap-3">
      <header class="flex items-start justify-between gap-3">
        <h2 class="text-3xl font-semibold" lang={jaIf(card.lang)}>
          {card.headword}
        </h2>
        {props.controls && <div class="flex items-center gap-1">{props.controls}</div>}
      </header>
      <ol class="flex list-decimal flex-col gap-1.5 pl-5 text-sm leading-6">
        {card.senses.map((sense) => (
          <li key={sense.id} lang={jaIf(meaningLang)}>
            {meaning(sense, card.lang, card.target_lang)}
          </li>
        ))}
      </ol>
    </article>
  );
}

const foldKatakana = (text: string) =>
  text.replace(/[\u30a1-\u30f6]/g, (char) => String.fromCharCode(char.charCodeAt(0) - 0x60));

/** The reading shown under a card's headword, when it says more than the headword itself. */
export function readingHint(card: ZariCard): string | null {
  const reading = card.pronunciations[0]?.reading ?? null;
  if (reading === null || foldKatakana(reading) === foldKatakana(card.headword)) return null;
  return reading;
}
