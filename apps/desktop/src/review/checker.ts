// The typed-answer checker: judges what the user typed as the meaning of a card's headword, with
// no view and no program call. Variants of the typed text are compared with variants of every
// accepted answer and gloss; typing the headword itself or answering in the wrong script asks for
// another try, and longer answers tolerate a few mistyped characters.
import type { ZariSense } from "../lib/records";

/** What the checker reads of a card. */
export interface CheckableCard {
  headword: string;
  accepted_answers: readonly string[];
  senses: readonly Pick<ZariSense, "translations">[];
}

export type RetryReason = "headword" | "script";

export type Judgement =
  | { verdict: "correct" | "close"; correct: true; answer: string }
  | { verdict: "incorrect"; correct: false; answer: string }
  | { verdict: "retry"; correct: false; answer: string; reason: RetryReason };

const combiningMarks = /[\u0300-\u036f]/g;
const punctuationOrSymbols = /[\p{P}\p{S}]+/gu;
const whiteSpace = /\s+/g;
const japaneseScript = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u;
const leadingArticle = /^(?:to|a|an|the) /;
const parenthesised = /\([^)]*\)|（[^）]*）/g;

function foldKatakana(text: string): string {
  let folded = "";
  for (const char of text) {
    const code = char.charCodeAt(0);
    folded += code >= 0x30a1 && code <= 0x30f6 ? String.fromCharCode(code - 0x60) : char;
  }
  return folded;
}

export function isJapaneseScript(text: string): boolean {
  return japaneseScript.test(text);
}

export function normalizeAnswer(text: string): string {
  const unaccented = text
    .normalize("NFKC")
    .toLowerCase()
    .normalize("NFD")
    .replace(combiningMarks, "")
    .normalize("NFC");
  const spaced = foldKatakana(unaccented)
    .replace(punctuationOrSymbols, " ")
    .replace(whiteSpace, " ")
    .trim();
  // Japanese is written without spaces, so a stray one must not make an answer wrong.
  return isJapaneseScript(spaced) ? spaced.replace(/ /g, "") : spaced;
}

function withoutArticle(variant: string): string {
  return variant.replace(leadingArticle, "");
}

/** The distinct, non-empty normalised forms of a text, in order of preference. */
export function answerVariants(text: string): string[] {
  const variants = new Set<string>();
  for (const piece of text.split(/[;；]/)) {
    variants.add(normalizeAnswer(piece));
    variants.add(normalizeAnswer(piece.replace(parenthesised, " ")));
  }
  for (const variant of [...variants]) variants.add(withoutArticle(variant));
  variants.delete("");
  return [...variants];
}

/** Edits tolerated against an accepted variant: none for short words, more for longer ones. */
export function editAllowance(accepted: string): number {
  const length = withoutArticle(accepted).length;
  if (length <= 3) return 0;
  if (length <= 5) return 1;
  if (length <= 8) return 2;
  return 3;
}

/** The optimal-string-alignment distance, over UTF-16 code units. */
export function alignmentDistance(a: string, b: string): number {
  const rows = a.length + 1;
  const cols = b.length + 1;
  const d: number[] = new Array<number>(rows * cols).fill(0);
  const at = (i: number, j: number) => d[i * cols + j] ?? 0;
  for (let i = 0; i < rows; i++) d[i * cols] = i;
  for (let j = 0; j < cols; j++) d[j] = j;
  for (let i = 1; i < rows; i++) {
    for (let j = 1; j < cols; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let best = Math.min(at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) {
        best = Math.min(best, at(i - 2, j - 2) + 1);
      }
      d[i * cols + j] = best;
    }
  }
  return at(a.length, b.length);
}

function isClose(answer: string, accepted: string): boolean {
  const allowance = editAllowance(accepted);
  if (allowance === 0 || Math.abs(answer.length - accepted.length) > allowance) return false;
  return alignmentDistance(answer, accepted) <= allowance;
}

function acceptedVariants(card: CheckableCard): Set<string> {
  const accepted = new Set<string>();
  const addAll = (text: string) => answerVariants(text).forEach((variant) => accepted.add(variant));
  card.accepted_answers.forEach(addAll);
  for (const sense of card.senses) {
    for (const translation of Object.values(sense.translations)) {
      for (const gloss of translation.glosses) {
        addAll(gloss.text);
        (gloss.readings ?? []).forEach(addAll);
      }
    }
  }
  return accepted;
}

export function judgeTypedAnswer(card: CheckableCard, typed: string): Judgement {
  const answer = typed.trim();
  const variants = answerVariants(answer);
  const first = variants[0];
  if (first === undefined) return { verdict: "incorrect", correct: false, answer: "" };
  const accepted = acceptedVariants(card);
  if (variants.some((variant) => accepted.has(variant))) {
    return { verdict: "correct", correct: true, answer };
  }
  const headword = new Set(answerVariants(card.headword));
  if (variants.some((variant) => headword.has(variant))) {
    return { verdict: "retry", correct: false, answer, reason: "headword" };
  }
  const script = isJapaneseScript(first);
  if (accepted.size > 0 && [...accepted].every((variant) => isJapaneseScript(variant) !== script)) {
    return { verdict: "retry", correct: false, answer, reason: "script" };
  }
  const close = variants.some((variant) => [...accepted].some((target) => isClose(variant, target)));
  return close
    ? { verdict: "close", correct: true, answer }
    : { verdict: "incorrect", correct: false, answer };
}
