// The entry display shared by the dictionary, the card page and the review's answer side: per
// homograph number a header (headword, reading groups with their sounds, the caller's controls on
// the first), then each group's part of speech, numbered senses with their examples, and its word
// forms. Dictionary text is only ever rendered as text.
import type { ComponentChildren } from "preact";
import {
  byHomographNumber,
  exampleSentence,
  groupSounds,
  posLine,
  readingGroups,
  senseText,
  type HomographGroup,
} from "../../lib/entryModel";
import { useMessages } from "../../i18n/messages";
import type { LangCode, Voices, ZariSense } from "../../lib/records";
import { useStore } from "../../lib/store";
import { settingsStore, voiceEnabled } from "../../settings/store";
import { AudioPlayer } from "./AudioPlayer";
import { InflectionTable } from "./InflectionTable";

/** The page language tag of a dictionary language. */
export function htmlLang(code: LangCode): string {
  if (code === "jpn") return "ja";
  if (code === "eng") return "en";
  return code;
}

export interface DisplayedEntry {
  headword: string;
  lang: LangCode;
  homographs: HomographGroup[];
}

function Header(props: {
  entry: DisplayedEntry;
  group: HomographGroup;
  voices: Voices;
  first: boolean;
  controls?: ComponentChildren;
}) {
  const { entry, group, voices } = props;
  const groups = readingGroups(entry.lang, group.pronunciations);
  const enabled = (gender: "male" | "female") => voiceEnabled(voices, entry.lang, gender);
  const Heading = props.first ? "h1" : "h2";
  return (
    <header class="flex items-start justify-between gap-4">
      <div class="flex min-w-0 flex-col gap-1">
        <Heading
          lang={htmlLang(entry.lang)}
          data-part="headword"
          class="text-3xl leading-tight font-bold tracking-tight break-words"
        >
          {entry.headword}
        </Heading>
        {groups.map((reading) => (
          <div key={reading.key} data-part="reading" class="flex items-center gap-1.5 text-muted-foreground">
            {reading.label && (
              <span lang={htmlLang(entry.lang)} class={entry.lang === "jpn" ? "text-base" : "font-mono text-sm"}>
                {reading.label}
              </span>
            )}
            <AudioPlayer sounds={groupSounds(reading, enabled)} />
          </div>
        ))}
      </div>
      {props.first && props.controls && <div class="flex shrink-0 items-center gap-2">{props.controls}</div>}
    </header>
  );
}

interface ShownSense {
  sense: ZariSense;
  text: string;
}

/** The senses of a group that have something to say in this view: a sense whose text would be
 *  empty (no definition in a monolingual view, neither translation nor definition otherwise) is
 *  left out rather than drawn as a bare number. */
function shownSenses(group: HomographGroup, target: LangCode, translating: boolean): ShownSense[] {
  return group.senses
    .map((sense) => ({ sense, text: senseText(sense, target, translating).trim() }))
    .filter((shown) => shown.text !== "");
}

function SenseList(props: { senses: ShownSense[]; source: LangCode; target: LangCode; translating: boolean }) {
  const { senses, source, target, translating } = props;
  return (
    <ol class="flex flex-col gap-3">
      {senses.map(({ sense, text }, at) => (
        <li key={sense.id} data-part="sense" class="flex gap-3">
          <span aria-hidden="true" class="w-5 shrink-0 pt-px text-right text-sm font-semibold text-muted-foreground tabular-nums">
            {at + 1}.
          </span>
          <div class="flex min-w-0 flex-col gap-1.5">
            <p lang={htmlLang(translating ? target : source)} class="text-[0.95rem] leading-relaxed">
              {text}
            </p>
            {sense.examples.map((example) => {
              const original = exampleSentence(example, source);
              const translated = translating ? exampleSentence(example, target) : null;
              if (original === null && translated === null) return null;
              return (
                <div key={example.id} data-part="example" class="border-l-2 border-border-strong pl-3 text-sm">
                  {original !== null && (
                    <p lang={htmlLang(source)} class="text-foreground/90 italic">
                      {original}
                    </p>
                  )}
                  {translated !== null && (
                    <p lang={htmlLang(target)} class="text-muted-foreground">
                      {translated}
                    </p>
                  )}
                </div>
              );
            })}
          </div>
        </li>
      ))}
    </ol>
  );
}

function Group(props: { group: HomographGroup; source: LangCode; target: LangCode }) {
  const { group, source, target } = props;
  const translating = source !== target;
  const pos = posLine(group, target);
  const senses = shownSenses(group, target, translating);
  return (
    <section data-part="homograph" class="flex flex-col gap-2">
      {pos && senses.length > 0 && (
        <h3 data-part="pos" class="text-xs font-semibold tracking-wider text-primary-text">
          {pos}
        </h3>
      )}
      {senses.length > 0 && (
        <SenseList senses={senses} source={source} target={target} translating={translating} />
      )}
      <InflectionTable group={group} lang={source} />
    </section>
  );
}

export function EntryDisplay(props: {
  entry: DisplayedEntry;
  source: LangCode;
  target: LangCode;
  controls?: ComponentChildren;
}) {
  const { t } = useMessages();
  const { voices } = useStore(settingsStore);
  const numbers = byHomographNumber(props.entry.homographs);
  const translating = props.source !== props.target;
  const saysNothing = props.entry.homographs.every(
    (group) => shownSenses(group, props.target, translating).length === 0,
  );
  return (
    <article data-part="entry" class="flex flex-col gap-8">
      {numbers.map((groups, at) => (
        <div key={groups[0]?.key ?? at} class="flex flex-col gap-5">
          {groups[0] && (
            <Header
              entry={props.entry}
              group={groups[0]}
              voices={voices}
              first={at === 0}
              controls={props.controls}
            />
          )}
          {groups.map((group) => (
            <Group key={group.key} group={group} source={props.source} target={props.target} />
          ))}
          {at === 0 && saysNothing && (
            <p data-part="no-definitions" class="text-sm text-muted-foreground">
              {t("common.entryDisplay.noDefinitions")}
            </p>
          )}
        </div>
      ))}
    </article>
  );
}
