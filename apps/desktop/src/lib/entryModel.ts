// How an entry's flat lists become what is shown: reading groups (Japanese readings folded to
// hiragana, dotted readings dropped), homograph groups with their pronunciations and inflections,
// the word-form order and the best inflection for the chosen tone and polarity, and the two models
// the views read (`EntryModel` over an entry, `CardModel` over a card). Pure functions only.
import type {
  CardStatus,
  LangCode,
  ZariCard,
  ZariEntry,
  ZariInflection,
  ZariPronunciation,
  ZariSense,
  ZariSound,
} from "./records";

const katakanaFirst = 0x30a1;
const katakanaLast = 0x30f6;
const foldOffset = 0x60;

function isKatakana(code: number): boolean {
  return code >= katakanaFirst && code <= katakanaLast;
}

/** The text with every katakana letter replaced by its hiragana. */
export function foldKatakana(text: string): string {
  let folded = "";
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    folded += isKatakana(code) ? String.fromCodePoint(code - foldOffset) : char;
  }
  return folded;
}

export function containsKatakana(text: string): boolean {
  for (const char of text) if (isKatakana(char.codePointAt(0) ?? 0)) return true;
  return false;
}

export interface ReadingGroup {
  key: string;
  label: string | null;
  pronunciations: ZariPronunciation[];
}

const dot = "・";

function japaneseReadingGroups(pronunciations: ZariPronunciation[]): ReadingGroup[] {
  const dotted = (p: ZariPronunciation) => p.reading?.includes(dot) ?? false;
  const kept = pronunciations.every(dotted)
    ? pronunciations
    : pronunciations.filter((p) => !dotted(p));
  const groups = new Map<string, ZariPronunciation[]>();
  kept.forEach((pronunciation, at) => {
    const key = pronunciation.reading ? foldKatakana(pronunciation.reading) : `#${at}`;
    const members = groups.get(key) ?? [];
    members.push(pronunciation);
    groups.set(key, members);
  });
  return [...groups].map(([key, members]) => {
    const hasKatakana = (p: ZariPronunciation) => containsKatakana(p.reading ?? "");
    const ordered = [...members.filter((p) => !hasKatakana(p)), ...members.filter(hasKatakana)];
    const readings = [...new Set(ordered.flatMap((p) => (p.reading ? [p.reading] : [])))];
    return { key, label: readings.length ? readings.join(dot) : null, pronunciations: ordered };
  });
}

export function readingGroups(lang: LangCode, pronunciations: ZariPronunciation[]): ReadingGroup[] {
  if (lang === "jpn") return japaneseReadingGroups(pronunciations);
  return pronunciations.map((pronunciation, at) => ({
    key: String(at),
    label: pronunciation.ipa ? pronunciation.ipa : null,
    pronunciations: [pronunciation],
  }));
}

/** The reading worth showing beside a headword: none when it spells the headword again. */
export function readingHint(headword: string, reading: string | null): string | null {
  if (reading === null) return null;
  return foldKatakana(reading) === foldKatakana(headword) ? null : reading;
}

export interface HomographGroup {
  key: string;
  homograph: number;
  pos: string;
  posTranslations: Record<string, string | null>;
  pronunciations: ZariPronunciation[];
  senses: ZariSense[];
  inflections: ZariInflection[];
  inflectionsByForm: [string, ZariInflection[]][];
}

/** Forms in the order of their first inflection's sequence (none last), ties by name. */
export function inflectionsByForm(inflections: ZariInflection[]): [string, ZariInflection[]][] {
  const forms = new Map<string, ZariInflection[]>();
  for (const inflection of inflections) {
    const members = forms.get(inflection.form) ?? [];
    members.push(inflection);
    forms.set(inflection.form, members);
  }
  const sequence = (members: ZariInflection[]) =>
    members[0]?.form_sequence ?? Number.POSITIVE_INFINITY;
  return [...forms].sort(([nameA, a], [nameB, b]) => {
    const bySequence = sequence(a) - sequence(b);
    if (bySequence !== 0 && !Number.isNaN(bySequence)) return bySequence;
    return nameA.localeCompare(nameB);
  });
}

interface EntryFields {
  senses: ZariSense[];
  pronunciations: ZariPronunciation[];
  inflections: ZariInflection[];
}

export function homographGroups({ senses, pronunciations, inflections }: EntryFields): HomographGroup[] {
  const groups = new Map<string, HomographGroup>();
  for (const sense of senses) {
    const key = `${sense.homograph}-${sense.pos}`;
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        homograph: sense.homograph,
        pos: sense.pos,
        posTranslations: sense.pos_translations,
        pronunciations: [],
        senses: [],
        inflections: [],
        inflectionsByForm: [],
      };
      groups.set(key, group);
    }
    group.senses.push(sense);
  }
  for (const group of groups.values()) {
    group.pronunciations = pronunciations.filter((p) => p.homograph === group.homograph);
    group.inflections = inflections.filter(
      (i) => i.homograph === group.homograph && i.pos === group.pos,
    );
    group.inflectionsByForm = inflectionsByForm(group.inflections);
  }
  return [...groups.values()];
}

/** The groups gathered by homograph number, ascending; each number keeps its groups' order. */
export function byHomographNumber(groups: HomographGroup[]): HomographGroup[][] {
  const numbers = new Map<number, HomographGroup[]>();
  for (const group of groups) {
    const members = numbers.get(group.homograph) ?? [];
    members.push(group);
    numbers.set(group.homograph, members);
  }
  return [...numbers].sort(([a], [b]) => a - b).map(([, members]) => members);
}

export type Polarity = "positive" | "negative";
export type Tone = "plain" | "polite";

export interface InflectionRow {
  texts: string;
  /** The best inflection's axes that differ from the wanted ones: polarity first, then tone. */
  labels: (Polarity | Tone)[];
}

/** The row of one form: the best match for the wanted axes and every inflection sharing its axes. */
export function bestInflection(
  inflections: ZariInflection[],
  wanted: { polarity: Polarity; tone: Tone },
): InflectionRow | null {
  const score = (i: ZariInflection) =>
    (i.polarity === null || i.polarity === wanted.polarity ? 2 : 0) +
    (i.tone === null || i.tone === wanted.tone ? 1 : 0);
  let best: ZariInflection | undefined;
  for (const inflection of inflections) {
    if (!best || score(inflection) > score(best)) best = inflection;
  }
  if (!best) return null;
  const chosen = best;
  const texts = inflections
    .filter((i) => i.polarity === chosen.polarity && i.tone === chosen.tone)
    .map((i) => i.text)
    .join("/");
  const labels: (Polarity | Tone)[] = [];
  if (chosen.polarity !== null && chosen.polarity !== wanted.polarity) labels.push(chosen.polarity);
  if (chosen.tone !== null && chosen.tone !== wanted.tone) labels.push(chosen.tone);
  return { texts, labels };
}

/** The part of speech and its translation into the target language, those present, in capitals. */
export function posLine(group: Pick<HomographGroup, "pos" | "posTranslations">, target: string): string {
  return [group.pos, group.posTranslations[target]]
    .filter((part): part is string => typeof part === "string" && part !== "")
    .join(" / ")
    .toUpperCase();
}

/**
 * A sense's text: its definition in one language, else its translation into the target. A sense
 * with no translation into the target shows its definition, so a translating dictionary never shows
 * an empty item.
 */
export function senseText(sense: ZariSense, target: string, translating: boolean): string {
  if (!translating) return sense.definition;
  const translation = sense.translations[target];
  if (!translation || (translation.glosses.length === 0 && !translation.qualifier)) return sense.definition;
  const glosses = translation.glosses.map((gloss) => gloss.text).join(", ");
  return translation.qualifier ? `[${translation.qualifier.text}] ${glosses}` : glosses;
}

/** The first sentence of an example in a language. */
export function exampleSentence(
  example: ZariSense["examples"][number],
  lang: string,
): string | null {
  return example.sentences.find((sentence) => sentence.lang === lang)?.text ?? null;
}

/** The first letter in upper case, for word-form labels. */
export function capitalise(text: string): string {
  const [first = "", ...rest] = text;
  return first.toLocaleUpperCase() + rest.join("");
}

export type GenderTest = (gender: ZariSound["gender"]) => boolean;

/** The sounds of a reading group's first pronunciation that has any, of the enabled genders. */
export function groupSounds(group: ReadingGroup, enabled: GenderTest): ZariSound[] {
  const withSounds = group.pronunciations.find((p) => p.sounds.length > 0);
  return (withSounds?.sounds ?? []).filter((sound) => enabled(sound.gender));
}

/** Splits a sentence around the first case-blind occurrence of the headword, for bold display. */
export function splitContext(
  sentence: string,
  headword: string,
): [before: string, match: string, after: string] | null {
  if (headword === "") return null;
  const escaped = headword.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const found = new RegExp(escaped, "iu").exec(sentence);
  if (!found) return null;
  const at = found.index;
  return [sentence.slice(0, at), found[0], sentence.slice(at + found[0].length)];
}

/** The host of a context link without a leading "www.": only for http and https addresses. */
export function contextHost(url: string | null): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
    if (parsed.hostname === "") return null;
    return parsed.hostname.replace(/^www\./, "");
  } catch {
    return null;
  }
}

export class EntryModel {
  readonly id: string;
  readonly headword: string;
  readonly lang: LangCode;
  readonly inflections: ZariInflection[];
  readonly senses: ZariSense[];
  readonly pronunciations: ZariPronunciation[];
  card: ZariEntry["card"];
  private groups?: HomographGroup[];

  constructor(entry: ZariEntry) {
    this.id = entry.id;
    this.headword = entry.headword;
    this.lang = entry.lang;
    this.inflections = entry.inflections;
    this.senses = entry.senses;
    this.pronunciations = entry.pronunciations;
    this.card = entry.card;
  }

  get isSaved(): boolean {
    return this.card !== null;
  }

  get leadingPronunciation(): ZariPronunciation | null {
    return readingGroups(this.lang, this.pronunciations)[0]?.pronunciations[0] ?? null;
  }

  get reading(): string | null {
    return this.leadingPronunciation?.reading ?? null;
  }

  /** The leading pronunciation's first sound, those of the enabled genders first. */
  preferredPlayableSound(enabled: GenderTest): ZariSound | null {
    const sounds = this.leadingPronunciation?.sounds ?? [];
    return sounds.find((sound) => enabled(sound.gender)) ?? sounds[0] ?? null;
  }

  get homographs(): HomographGroup[] {
    this.groups ??= homographGroups(this);
    return this.groups;
  }
}

export class CardModel {
  readonly id: string;
  readonly entryId: string;
  readonly headword: string;
  readonly lang: LangCode;
  readonly notes: string | null;
  readonly accepted_answers: string[];
  readonly targetLang: LangCode;
  readonly senses: ZariSense[];
  readonly pronunciations: ZariPronunciation[];
  readonly inflections: ZariInflection[];
  readonly status: CardStatus;
  readonly context: string | null;
  readonly contextUrl: string | null;
  readonly insertedAt: string;
  private groups?: HomographGroup[];

  constructor(card: ZariCard) {
    this.id = card.id;
    this.entryId = card.entry_id;
    this.headword = card.headword;
    this.lang = card.lang;
    this.notes = card.notes;
    this.accepted_answers = card.accepted_answers;
    this.targetLang = card.target_lang;
    this.senses = card.senses;
    this.pronunciations = card.pronunciations;
    this.inflections = card.inflections;
    this.status = card.status;
    this.context = card.original_sentence;
    this.contextUrl = card.original_url;
    this.insertedAt = card.inserted_at;
  }

  get typeModeEnabled(): boolean {
    return this.lang !== this.targetLang;
  }

  get leadingReadingGroup(): ReadingGroup | null {
    return readingGroups(this.lang, this.pronunciations)[0] ?? null;
  }

  get reading(): string | null {
    return this.leadingReadingGroup?.pronunciations[0]?.reading ?? null;
  }

  get readingHint(): string | null {
    return readingHint(this.headword, this.reading);
  }

  get homographs(): HomographGroup[] {
    this.groups ??= homographGroups(this);
    return this.groups;
  }
}

/** The target language of an entry in a dictionary: the other language when translating. */
export function targetLanguage(dictionaryKey: string, entryLang: string): string {
  if (!dictionaryKey.includes("-")) return entryLang;
  if (entryLang === "eng") return "jpn";
  if (entryLang === "jpn") return "eng";
  return entryLang;
}
