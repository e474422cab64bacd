// Small records of the program's forms for the in-page fake and the tests.
import type { ZariCard, ZariDictionary, ZariEntry } from "../lib/records";
import sampleEntriesData from "../../tooling/sample-entries.json";

export function dictionary(id: number, alpha: string, beta: string): ZariDictionary {
  return {
    id,
    key: alpha === beta ? alpha : `${alpha}-${beta}`,
    lang_alpha: alpha,
    lang_beta: beta,
    lang_alpha_synced_at: "2025-01-02T03:04:05Z",
    lang_beta_synced_at: "2025-01-02T03:04:05Z",
  };
}

export function entry(id: string, lang: string, headword: string, definition: string): ZariEntry {
  return {
    id,
    lang,
    headword,
    card: null,
    inflections: [],
    senses: [
      {
        id: 0,
        entry_id: id,
        homograph: 1,
        pos: "verb",
        definition,
        translations: {},
        examples: [],
        pos_translations: { eng: "verb", jpn: "動詞" },
      },
    ],
    pronunciations: [],
  };
}

// About twenty real entries of both languages, a data file that tooling/make-sample-entries.py
// writes beside itself.
export const sampleEntries = sampleEntriesData as ZariEntry[];

/** A signed-in account for tests. */
export const sampleAccount = { email: "aiko@example.com", username: "aiko" };

export function cardFor(id: string, source: ZariEntry, targetLang: string): ZariCard {
  const now = "2025-03-04T05:06:07Z";
  return {
    id,
    entry_id: source.id,
    lang: source.lang,
    headword: source.headword,
    inflections: source.inflections,
    senses: source.senses,
    pronunciations: source.pronunciations,
    target_lang: targetLang,
    status: "learning",
    next_review_at: now,
    inserted_at: now,
    updated_at: now,
    synced_at: null,
    notes: null,
    accepted_answers: [],
    original_url: null,
    original_page_title: null,
    original_sentence: null,
    stability: null,
    difficulty: null,
    last_reviewed_at: null,
  };
}

// Review deck: cards with memory states, due at set times, for the review and card-list screens.

function gloss(senseId: number, lang: string, text: string, readings: string[] = []) {
  return { id: senseId * 10 + text.length, sense_id: senseId, lang, text, readings };
}

function reviewEntry(
  id: string,
  lang: string,
  headword: string,
  reading: string | null,
  translations: Record<string, ReturnType<typeof gloss>[]>,
  definition: string,
): ZariEntry {
  const sense = 1;
  return {
    ...entry(id, lang, headword, definition),
    senses: [
      {
        id: sense,
        entry_id: id,
        homograph: 1,
        // A part of speech is named in the entry's own language and translated into the other.
        pos: lang === "jpn" ? "動詞" : "verb",
        definition,
        translations: Object.fromEntries(
          Object.entries(translations).map(([to, glosses]) => [to, { qualifier: null, glosses }]),
        ),
        examples: [],
        pos_translations: lang === "jpn" ? { eng: "verb" } : { jpn: "動詞" },
      },
    ],
    pronunciations: [
      { id: 1, entry_id: id, homograph: 1, ipa: null, reading, dialect: null, accent: null, sounds: [] },
    ],
  };
}

/** The kinds of card a review meets: Japanese to English, English to Japanese, one language. */
export const reviewEntries: { entry: ZariEntry; targetLang: string }[] = [
  {
    entry: reviewEntry(
      "5d1e0c6a-7a52-4f0e-9d59-2b8f3c4a0001",
      "jpn",
      "食べる",
      "たべる",
      { eng: [gloss(1, "eng", "to eat"), gloss(1, "eng", "to consume (food)")] },
      "口に入れて噛み、飲み込む",
    ),
    targetLang: "eng",
  },
  {
    entry: reviewEntry(
      "5d1e0c6a-7a52-4f0e-9d59-2b8f3c4a0002",
      "eng",
      "run",
      null,
      { jpn: [gloss(1, "jpn", "走る", ["はしる"])] },
      "move at a speed faster than a walk",
    ),
    targetLang: "jpn",
  },
  {
    entry: reviewEntry(
      "5d1e0c6a-7a52-4f0e-9d59-2b8f3c4a0003",
      "eng",
      "harbour",
      null,
      {},
      "a place on the coast where ships may moor in shelter",
    ),
    targetLang: "eng",
  },
];

export interface ReviewDeck {
  /** Cards due at or before `clock`. */
  due: number;
  /** Cards that fall due one hour after `clock`. */
  later?: number;
  /** The fake program's time at the start, as an ISO date; the page's clock when absent. */
  clock?: string;
}

/** A deck's cards, cycling through `reviewEntries`: ids "review-0001" on, oldest due first; every
 *  other card has been reviewed before and carries its memory state. */
export function reviewDeckCards(deck: ReviewDeck, startMs: number): ZariCard[] {
  const cards: ZariCard[] = [];
  const total = deck.due + (deck.later ?? 0);
  for (let at = 0; at < total; at++) {
    const kind = reviewEntries[at % reviewEntries.length];
    if (!kind) continue;
    const due = at < deck.due ? startMs - (deck.due - at) * 60_000 : startMs + 3_600_000;
    const card = cardFor(`review-${String(at + 1).padStart(4, "0")}`, kind.entry, kind.targetLang);
    const reviewed = at % 2 === 1;
    const sentence = at % reviewEntries.length === 0 ? "毎朝パンを食べる。" : null;
    cards.push({
      ...card,
      original_sentence: sentence,
      original_url: sentence ? "https://www.example.com/asa/pan" : null,
      next_review_at: new Date(due).toISOString(),
      stability: reviewed ? 2.5 + at : null,
      difficulty: reviewed ? 5 : null,
      last_reviewed_at: reviewed ? new Date(due - 86_400_000).toISOString() : null,
    });
  }
  return cards;
}
