// Small records of the program's forms for the in-page fake and the tests.
import type { ZariCard, ZariDictionary, ZariEntry } from "../lib/records";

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

// About twenty real entries of both languages (tooling/make-sample-entries.py).
export { sampleEntries } from "./sampleEntries";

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
