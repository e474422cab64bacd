import { describe, expect, test } from "vitest";
import {
  bestInflection,
  byHomographNumber,
  CardModel,
  contextHost,
  EntryModel,
  foldKatakana,
  homographGroups,
  inflectionsByForm,
  posLine,
  readingGroups,
  readingHint,
  senseText,
  splitContext,
  targetLanguage,
} from "../../src/lib/entryModel";
import type { ZariInflection, ZariPronunciation, ZariSense, ZariSound } from "../../src/lib/records";
import { cardFor, entry } from "../../src/bridge/fixtures";

function sound(id: number, gender: "male" | "female"): ZariSound {
  return { id, pronunciation_id: 0, voice: "v", key: "k", sequence: 0, gender, mp3_url: `https://f/${id}.mp3` };
}

function pron(reading: string | null, extra: Partial<ZariPronunciation> = {}): ZariPronunciation {
  return { id: 0, entry_id: "e", homograph: 1, ipa: null, reading, dialect: null, accent: null, sounds: [], ...extra };
}

function sense(homograph: number, pos: string, extra: Partial<ZariSense> = {}): ZariSense {
  return {
    id: homograph * 100 + pos.length,
    entry_id: "e",
    homograph,
    pos,
    definition: `${pos} ${homograph}`,
    translations: {},
    examples: [],
    pos_translations: {},
    ...extra,
  };
}

function inflection(text: string, extra: Partial<ZariInflection> = {}): ZariInflection {
  return {
    id: 0,
    entry_id: "e",
    form: "past",
    text,
    homograph: 1,
    polarity: null,
    tone: null,
    pos: "verb",
    form_translations: {},
    form_sequence: 1,
    pronunciations: [],
    ...extra,
  };
}

const labels = (lang: string, readings: (string | null)[]) =>
  readingGroups(lang, readings.map((r) => pron(r))).map((g) => [g.label, g.pronunciations.map((p) => p.reading)]);

describe("reading groups", () => {
  test.each([
    ["dotted reading dropped, hiragana first", ["タベル", "たべる", "た・べる"], [["たべる・タベル", ["たべる", "タベル"]]]],
    ["all dotted readings stay", ["た・べる", "タ・ベル"], [["た・べる・タ・ベル", ["た・べる", "タ・ベル"]]]],
    ["different readings stay apart in first-seen order", ["なま", "いき", "ナマ"], [["なま・ナマ", ["なま", "ナマ"]], ["いき", ["いき"]]]],
    ["no reading forms its own unlabelled group", [null, "ひ", null], [[null, [null]], ["ひ", ["ひ"]], [null, [null]]]],
  ])("jpn: %s", (_name, readings, expected) => {
    expect(labels("jpn", readings)).toEqual(expected);
  });

  test("other languages: one group per pronunciation labelled with its IPA", () => {
    const groups = readingGroups("eng", [pron(null, { ipa: "rʌn" }), pron(null, { ipa: "" })]);
    expect(groups.map((g) => [g.key, g.label])).toEqual([["0", "rʌn"], ["1", null]]);
  });

  test("katakana fold keeps other characters and the prolonged sound mark", () => {
    expect(foldKatakana("テスト・ヴァー漢a")).toBe("てすと・ゔぁー漢a");
  });
});

describe("reading hint", () => {
  test.each([
    ["テスト", "てすと", null],
    ["食べる", "たべる", "たべる"],
    ["run", null, null],
  ])("%s / %s", (headword, reading, hint) => {
    expect(readingHint(headword, reading)).toBe(hint);
  });

  test("a card's hint comes from its leading reading group", () => {
    const source = entry("e", "jpn", "テスト", "test");
    source.pronunciations = [pron("てすと")];
    expect(new CardModel(cardFor("c", source, "eng")).readingHint).toBeNull();
  });
});

describe("homograph groups", () => {
  test("senses of homographs 2 and 1 show homograph 1 first, groups keep their first sense's order", () => {
    const groups = homographGroups({
      senses: [sense(2, "noun"), sense(1, "verb"), sense(2, "verb"), sense(1, "noun"), sense(1, "verb")],
      pronunciations: [pron("a", { homograph: 1 }), pron("b", { homograph: 2 })],
      inflections: [inflection("ran", { homograph: 1, pos: "verb" }), inflection("x", { homograph: 1, pos: "noun", form: "plural" })],
    });
    expect(groups.map((g) => [g.key, g.senses.length])).toEqual([["2-noun", 1], ["1-verb", 2], ["2-verb", 1], ["1-noun", 1]]);
    expect(byHomographNumber(groups).map((number) => number.map((g) => g.key))).toEqual([
      ["1-verb", "1-noun"],
      ["2-noun", "2-verb"],
    ]);
    const verb = groups[1]!;
    expect(verb.pronunciations.map((p) => p.reading)).toEqual(["a"]);
    expect(verb.inflections.map((i) => i.text)).toEqual(["ran"]);
  });

  test("word forms are ordered by sequence, missing last, ties by name", () => {
    const forms = inflectionsByForm([
      inflection("a", { form: "te", form_sequence: 3 }),
      inflection("b", { form: "volitional", form_sequence: undefined as unknown as number }),
      inflection("c", { form: "past", form_sequence: 1 }),
      inflection("d", { form: "conditional", form_sequence: 3 }),
      inflection("e", { form: "past", form_sequence: 9 }),
    ]);
    expect(forms.map(([form, members]) => [form, members.length])).toEqual([
      ["past", 2],
      ["conditional", 1],
      ["te", 1],
      ["volitional", 1],
    ]);
  });

  test("the part-of-speech line joins the present names in capitals", () => {
    expect(posLine({ pos: "verb", posTranslations: { jpn: "動詞" } }, "jpn")).toBe("VERB / 動詞");
    expect(posLine({ pos: "verb", posTranslations: { jpn: null } }, "jpn")).toBe("VERB");
  });
});

describe("best inflection", () => {
  const forms = [
    inflection("食べた", { polarity: "positive", tone: "plain" }),
    inflection("食べました", { polarity: "positive", tone: "polite" }),
    inflection("食べなかった", { polarity: "negative", tone: "plain" }),
    inflection("食べませんでした", { polarity: "negative", tone: "polite" }),
  ];
  test.each([
    [forms, "positive", "plain", "食べた", []],
    [forms, "negative", "polite", "食べませんでした", []],
    [forms.slice(3), "positive", "plain", "食べませんでした", ["negative", "polite"]],
    [forms.slice(2, 3), "positive", "polite", "食べなかった", ["negative", "plain"]],
    [[inflection("ran"), inflection("run"), inflection("x", { tone: "polite" })], "positive", "plain", "ran/run", []],
  ] as const)("%#: wanted %s %s", (inflections, polarity, tone, texts, labelsShown) => {
    expect(bestInflection([...inflections], { polarity, tone })).toEqual({ texts, labels: labelsShown });
  });

  test("a form without inflections has no row", () => {
    expect(bestInflection([], { polarity: "positive", tone: "plain" })).toBeNull();
  });
});

describe("sense text", () => {
  const withTranslation = sense(1, "verb", {
    definition: "to eat",
    translations: {
      jpn: { qualifier: { id: 1, sense_id: 1, lang: "jpn", text: "口語" }, glosses: [{ id: 1, sense_id: 1, lang: "jpn", text: "食べる", readings: [] }, { id: 2, sense_id: 1, lang: "jpn", text: "食う", readings: [] }] },
    },
  });
  test.each([
    [false, "jpn", "to eat"],
    [true, "jpn", "[口語] 食べる, 食う"],
    [true, "eng", "to eat"],
  ])("translating %s into %s", (translating, target, text) => {
    expect(senseText(withTranslation, target, translating)).toBe(text);
  });

  test("a translation without glosses shows the definition", () => {
    const empty = sense(2, "verb", { definition: "to ride", translations: { jpn: { qualifier: null, glosses: [] } } });
    expect(senseText(empty, "jpn", true)).toBe("to ride");
  });

  test.each([
    ["eng-jpn", "eng", "jpn"],
    ["eng-jpn", "jpn", "eng"],
    ["eng", "eng", "eng"],
    ["jpn", "jpn", "jpn"],
  ])("target language of %s for a %s entry is %s", (key, lang, target) => {
    expect(targetLanguage(key, lang)).toBe(target);
  });
});

describe("context", () => {
  test.each([
    ["I Ran home", "ran", ["I ", "Ran", " home"]],
    ["costs $5.00 (maybe) today", "$5.00 (maybe)", ["costs ", "$5.00 (maybe)", " today"]],
    ["a+b or a.b", "a.b", ["a+b or ", "a.b", ""]],
    ["no match [here]", "[x]", null],
    ["anything", "", null],
    ["<img src=x onerror=alert(1)> ate", "ate", ["<img src=x onerror=alert(1)> ", "ate", ""]],
  ])("%s / %s", (sentence, headword, parts) => {
    expect(splitContext(sentence, headword)).toEqual(parts);
  });

  test.each([
    ["https://www.example.com/a?b", "example.com"],
    ["http://news.example.org", "news.example.org"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["not a url", null],
    [null, null],
  ])("host of %s", (url, host) => {
    expect(contextHost(url)).toBe(host);
  });
});

describe("entry model", () => {
  test("the preferred sound comes from the leading pronunciation, enabled genders first", () => {
    const source = entry("e", "eng", "run", "move fast");
    source.pronunciations = [
      pron(null, { ipa: "rʌn", sounds: [sound(1, "male"), sound(2, "female")] }),
      pron(null, { ipa: "x", sounds: [sound(3, "female")] }),
    ];
    const model = new EntryModel(source);
    expect(model.preferredPlayableSound((g) => g === "female")?.id).toBe(2);
    expect(model.preferredPlayableSound(() => true)?.id).toBe(1);
    source.pronunciations[0]!.sounds = [sound(1, "male")];
    expect(new EntryModel(source).preferredPlayableSound((g) => g === "female")?.id).toBe(1);
    source.pronunciations = [];
    expect(new EntryModel(source).preferredPlayableSound(() => true)).toBeNull();
  });
});
