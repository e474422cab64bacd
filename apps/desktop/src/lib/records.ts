// The records the program's commands reply with and its events carry, as JSON.

export type LangCode = "eng" | "jpn" | (string & {});
export type CardStatus = "learning" | "later" | "known";
export type AnswerMode = "flip" | "type";

export interface ZariDictionary {
  id: number;
  key: string;
  lang_alpha: LangCode;
  lang_beta: LangCode;
  lang_alpha_synced_at: string | null;
  lang_beta_synced_at: string | null;
}

export interface ZariAccount {
  email: string;
  username: string;
}

export interface ZariSound {
  id: number;
  pronunciation_id: number;
  voice: string;
  key: string;
  sequence: number;
  gender: "male" | "female";
  mp3_url: string;
}

export interface ZariPronunciation {
  id: number;
  entry_id: string;
  homograph: number;
  ipa: string | null;
  reading: string | null;
  dialect: string | null;
  accent: number | null;
  sounds: ZariSound[];
}

export interface ZariGloss {
  id: number;
  sense_id: number;
  lang: LangCode;
  text: string;
  readings: string[];
}

export interface ZariTranslation {
  qualifier: { id: number; sense_id: number; lang: LangCode; text: string } | null;
  glosses: ZariGloss[];
}

export interface ZariExample {
  id: number;
  sense_id: number;
  sentences: { id: number; example_id: number; lang: LangCode; text: string }[];
}

export interface ZariSense {
  id: number;
  entry_id: string;
  homograph: number;
  pos: string;
  definition: string;
  translations: Record<string, ZariTranslation>;
  examples: ZariExample[];
  pos_translations: Record<string, string | null>;
}

export interface ZariInflection {
  id: number;
  entry_id: string;
  form: string;
  text: string;
  homograph: number;
  polarity: "positive" | "negative" | null;
  tone: "plain" | "polite" | null;
  pos: string;
  form_translations: Record<string, string | null>;
  form_sequence: number;
  pronunciations: unknown[];
}

export interface ZariEntry {
  id: string;
  lang: LangCode;
  headword: string;
  card: { id: string; status: CardStatus } | null;
  inflections: ZariInflection[];
  senses: ZariSense[];
  pronunciations: ZariPronunciation[];
}

export interface ZariCard {
  id: string;
  entry_id: string;
  lang: LangCode;
  headword: string;
  inflections: ZariInflection[];
  senses: ZariSense[];
  pronunciations: ZariPronunciation[];
  target_lang: LangCode;
  status: CardStatus;
  next_review_at: string | null;
  inserted_at: string;
  updated_at: string;
  synced_at: string | null;
  notes: string | null;
  accepted_answers: string[];
  original_url: string | null;
  original_page_title: string | null;
  original_sentence: string | null;
  stability: number | null;
  difficulty: number | null;
  last_reviewed_at: string | null;
}

export interface Page<T> {
  entries: T[];
  next_page: number | null;
}

export interface Pace {
  flip: number;
  type: number;
}

export interface ReviewQueue {
  cards: ZariCard[];
  pace: Pace;
}

export type SettingKind = "answer_mode" | "session_budget" | "voices" | "review_reminder";
export type Voices = Record<string, { male: boolean; female: boolean }>;
export type SettingValue = null | boolean | number | string | Voices;

export interface ZariSetting {
  kind: SettingKind;
  value: SettingValue;
  updated_at: string;
}

export type SyncPhase = "idle" | "downloading" | "installing" | "failed";

export interface DictionarySyncStatus {
  provisioned: boolean;
  phase: SyncPhase;
  downloaded_mb: number | null;
  total_mb: number | null;
  /** The program's own text of the failure, for its log; never shown. */
  error: string | null;
  /** What broke the download off, when the program could tell. */
  error_kind?: DownloadFailure | null;
}

export type DownloadFailure = "offline" | "refused" | "interrupted";

export interface GradeContext {
  duration_ms?: number | null;
  mode?: AnswerMode | null;
}

export type FeedbackIssue =
  | "definition"
  | "pronunciation"
  | "pos"
  | "example"
  | "spelling"
  | "audio"
  | "understanding"
  | "other";

export interface FeedbackReport {
  entry_id: string;
  issue: FeedbackIssue | null;
  notes: string | null;
}

export interface DeepLinkPayload {
  url: string;
  path: string;
}
