// The typed-answer checker's rules, as tables: normalisation, variants, distance, and judgements of
// answers on small cards.
import { describe, expect, test } from "vitest";
import {
  alignmentDistance,
  answerVariants,
  editAllowance,
  judgeTypedAnswer,
  normalizeAnswer,
  type CheckableCard,
} from "../../src/review/checker";

function card(headword: string, accepted: string[], glosses: [string, string[]][]): CheckableCard {
  return {
    headword,
    accepted_answers: accepted,
    senses: [
      {
        translations: {
          eng: {
            qualifier: null,
            glosses: glosses.map(([text, readings], id) => ({ id, sense_id: 1, lang: "eng", text, readings })),
          },
        },
      },
    ],
  };
}

const run = card("run", [], [["走る", ["はしる"]]]);
const eat = card("食べる", ["to eat"], [["to eat", []], ["to consume (food)", []]]);
// Glosses in two target languages: every language's glosses count.
const twoLanguages: CheckableCard = {
  headword: "dog",
  accepted_answers: [],
  senses: [
    {
      translations: {
        jpn: { qualifier: null, glosses: [{ id: 1, sense_id: 1, lang: "jpn", text: "犬", readings: ["いぬ"] }] },
        eng: { qualifier: null, glosses: [{ id: 2, sense_id: 1, lang: "eng", text: "hound", readings: [] }] },
      },
    },
  ],
};
const bare = card("word", [], []);
const headwordAccepted = card("sushi", ["sushi"], []);

describe("normalizeAnswer", () => {
  test.each([
    ["Café  au-lait!", "cafe au lait"],
    ["ＡＢＣ", "abc"],
    ["タベル", "たべる"],
    ["たべ・もの", "たべもの"],
    ["の ど", "のど"],
    ["ガ", "が"], // the voicing mark is outside the removed range and recombines
    ["コーヒー", "こーひー"], // the prolonged-sound mark stays
    ["  ¡Hola!  ", "hola"],
    ["a+b=c", "a b c"],
  ])("%s → %s", (text, expected) => {
    expect(normalizeAnswer(text)).toBe(expected);
  });
});

describe("answerVariants", () => {
  test.each([
    ["To run (fast); sprint", ["to run fast", "to run", "sprint", "run fast", "run"]],
    ["（食べ物）を食べる；たべる", ["食べ物を食べる", "を食べる", "たべる"]],
    ["the end", ["the end", "end"]],
    ["theatre", ["theatre"]], // an article only counts when a space follows it
    ["an apple; a pear", ["an apple", "a pear", "apple", "pear"]],
    [";; !!", []],
    ["", []],
  ])("%s", (text, expected) => {
    expect(answerVariants(text)).toEqual(expected);
  });
});

describe("edit allowance and distance", () => {
  test.each([
    ["eat", 0],
    ["to eat", 0],
    ["sleep", 1],
    ["consume", 2],
    ["to consume", 2],
    ["abcdefgh", 2],
    ["abcdefghi", 3],
  ])("allowance of %s is %i", (text, allowance) => {
    expect(editAllowance(text)).toBe(allowance);
  });

  test.each([
    ["", "", 0],
    ["abc", "", 3],
    ["consume", "comsume", 1],
    ["ab", "ba", 1], // one transposition
    ["ca", "abc", 3], // no substring edited twice
    ["kitten", "sitting", 3],
    ["😀a", "a", 2], // UTF-16 code units
  ])("distance %s ↔ %s is %i", (a, b, distance) => {
    expect(alignmentDistance(a, b)).toBe(distance);
    expect(alignmentDistance(b, a)).toBe(distance);
  });
});

describe("judgeTypedAnswer", () => {
  test.each<[string, string, CheckableCard, string, string | undefined]>([
    ["reading", "はしる", run, "correct", undefined],
    ["katakana reading", "ハシル", run, "correct", undefined],
    ["gloss", "走る", run, "correct", undefined],
    ["the headword", "run", run, "retry", "headword"],
    ["the headword in capitals", " RUN ", run, "retry", "headword"],
    ["the other script", "hashiru", run, "retry", "script"],
    ["three characters allow no edit", "はしろ", run, "incorrect", undefined],
    ["without the article", "eat", eat, "correct", undefined],
    ["accepted answer", "to eat", eat, "correct", undefined],
    ["gloss without its brackets", "consume", eat, "correct", undefined],
    ["gloss with its brackets", "consume food", eat, "correct", undefined],
    ["seven characters allow two edits", "comsume", eat, "close", undefined],
    ["three edits on seven characters", "xonsmuz", eat, "incorrect", undefined],
    ["short word, one edit", "eta", eat, "incorrect", undefined],
    ["an extra letter on a short word", "eats", eat, "incorrect", undefined],
    ["Japanese headword", "食べる", eat, "retry", "headword"],
    ["Japanese reading for an English meaning", "たべる", eat, "retry", "script"],
    ["either target language", "いぬ", twoLanguages, "correct", undefined],
    ["either target language", "hound", twoLanguages, "correct", undefined],
    ["a script in the accepted set", "cat", twoLanguages, "incorrect", undefined],
    ["no accepted answers: no script retry", "言葉", bare, "incorrect", undefined],
    ["no accepted answers: nothing counts", "word", bare, "retry", "headword"],
    ["a headword that is accepted is correct", "sushi", headwordAccepted, "correct", undefined],
    ["one of several answers", "run; eat", eat, "correct", undefined],
  ])("%s: %s", (_name, typed, subject, verdict, reason) => {
    const judgement = judgeTypedAnswer(subject, typed);
    expect(judgement.verdict).toBe(verdict);
    expect(judgement.correct).toBe(verdict === "correct" || verdict === "close");
    expect(judgement.answer).toBe(typed.trim());
    expect("reason" in judgement ? judgement.reason : undefined).toBe(reason);
  });

  test.each(["", "   ", "?!…", "; ;"])("the empty answer %j is incorrect with answer ''", (typed) => {
    expect(judgeTypedAnswer(eat, typed)).toEqual({ verdict: "incorrect", correct: false, answer: "" });
  });
});
