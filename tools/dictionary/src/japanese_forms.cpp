// Japanese conjugation. Invariants: a class is a table of endings that replace the dictionary
// form's last kana (godan), its る (ichidan), its い (adjectives) or its する, ずる, 来る; the
// headword and its reading are cut and extended alike, so 書く [かく] gives 書いた [かいた]; 来る
// keeps its kanji while its reading changes its vowel (来ない [こない]).
#include "japanese_forms.h"

#include <array>

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;
using Polarity = wire::DictionaryInflectionPolarity;
using Tone = wire::DictionaryInflectionTone;

constexpr Polarity kPos = Polarity::Positive;
constexpr Polarity kNeg = Polarity::Negative;
constexpr Tone kPlain = Tone::Plain;
constexpr Tone kPolite = Tone::Polite;

struct Ending {
  const char* form;
  Polarity polarity;
  Tone tone;
  std::string ending;  // replaces the dictionary form's tail
};

using Table = std::vector<Ending>;

// The five kana of each godan row, by the dictionary form's last kana: a, i, u, e, o.
struct GodanRow {
  const char* u;
  std::array<const char*, 5> vowels;
  const char* te;
  const char* ta;
};
constexpr GodanRow kGodanRows[] = {
    {"う", {"わ", "い", "う", "え", "お"}, "って", "った"},
    {"く", {"か", "き", "く", "け", "こ"}, "いて", "いた"},
    {"ぐ", {"が", "ぎ", "ぐ", "げ", "ご"}, "いで", "いだ"},
    {"す", {"さ", "し", "す", "せ", "そ"}, "して", "した"},
    {"つ", {"た", "ち", "つ", "て", "と"}, "って", "った"},
    {"ぬ", {"な", "に", "ぬ", "ね", "の"}, "んで", "んだ"},
    {"ぶ", {"ば", "び", "ぶ", "べ", "ぼ"}, "んで", "んだ"},
    {"む", {"ま", "み", "む", "め", "も"}, "んで", "んだ"},
    {"る", {"ら", "り", "る", "れ", "ろ"}, "って", "った"},
};

// The verb table from its stems: `neg` before ない, `masu` before ます, the て and た forms, the
// volitional, imperative, potential, passive, causative and conditional endings; `stem` is the
// 連用形 where it is not the ます stem (なさり beside なさいます), `classical_neg` the stem
// before ず, ぬ and ねば where it is not `neg` (せず beside しない).
struct VerbStems {
  std::string neg, masu, te, ta, volitional, imperative, potential, passive, causative, conditional;
  std::optional<std::string> stem = std::nullopt;
  std::optional<std::string> classical_neg = std::nullopt;
};

// The stem and the literary negatives, which every verb has, ある too (あらず).
void add_stem_forms(Table& table, const VerbStems& s) {
  const std::string& neg = s.classical_neg.value_or(s.neg);
  table.push_back({"連用形", kPos, kPlain, s.stem.value_or(s.masu)});
  table.push_back({"ず形", kNeg, kPlain, neg + "ず"});
  table.push_back({"ぬ形", kNeg, kPlain, neg + "ぬ"});
  table.push_back({"ねば形", kNeg, kPlain, neg + "ねば"});
}

Table verb_table(const VerbStems& s, bool negatives = true) {
  Table table = {
      {"現在形", kPos, kPolite, s.masu + "ます"},
      {"過去形", kPos, kPlain, s.ta},
      {"過去形", kPos, kPolite, s.masu + "ました"},
      {"て形", kPos, kPlain, s.te},
      {"意向形", kPos, kPlain, s.volitional},
      {"意向形", kPos, kPolite, s.masu + "ましょう"},
      {"命令形", kPos, kPlain, s.imperative},
      {"可能形", kPos, kPlain, s.potential},
      {"受身形", kPos, kPlain, s.passive},
      {"使役形", kPos, kPlain, s.causative},
      {"仮定形", kPos, kPlain, s.conditional},
      {"たら形", kPos, kPlain, s.ta + "ら"},
      {"たい形", kPos, kPlain, s.masu + "たい"},
      {"たかった形", kPos, kPlain, s.masu + "たかった"},
      {"現在形", kNeg, kPolite, s.masu + "ません"},
      {"過去形", kNeg, kPolite, s.masu + "ませんでした"},
  };
  if (negatives) {
    table.push_back({"現在形", kNeg, kPlain, s.neg + "ない"});
    table.push_back({"過去形", kNeg, kPlain, s.neg + "なかった"});
    table.push_back({"て形", kNeg, kPlain, s.neg + "なくて"});
  }
  add_stem_forms(table, s);
  return table;
}

std::optional<Table> godan_table(std::string_view code, std::string_view last) {
  for (const GodanRow& row : kGodanRows) {
    if (last != row.u) continue;
    std::string a = row.vowels[0], i = row.vowels[1], e = row.vowels[3], o = row.vowels[4];
    std::string te = row.te, ta = row.ta, imperative = e;
    if (code == "v5k-s") te = "って", ta = "った";     // 行く: 行って, 行った
    if (code == "v5u-s") te = "うて", ta = "うた";     // 問う: 問うて, 問うた
    if (code == "v5aru") i = "い", imperative = "い";  // なさる: なさいます, なさい
    VerbStems stems{a,        i,          te,         ta,       o + "う",     imperative,
                    e + "る", a + "れる", a + "せる", e + "ば", row.vowels[1]};
    // ある has no あら- negative (its negative is ない): those forms are left out.
    return verb_table(stems, code != "v5r-i");
  }
  return std::nullopt;
}

Table ichidan_table(std::string_view code) {
  VerbStems stems{"",       "",       "て",     "た",  "よう", code == "v1-s" ? "" : "ろ",
                  "られる", "られる", "させる", "れば"};
  return verb_table(stems);
}

Table suru_table(std::string_view code) {
  VerbStems stems{"し",     "し",     "して",   "した",   "しよう", "しろ",
                  "できる", "される", "させる", "すれば", "し",     "せ"};
  // 愛する conjugates partly as a godan verb: 愛さない, 愛せ, 愛せる, 愛さず.
  if (code == "vs-s")
    stems = {"さ", "し", "して", "した", "そう", "せ", "せる", "される", "させる", "すれば"};
  Table table = verb_table(stems);
  if (code == "vs") table.push_back({"現在形", kPos, kPlain, "する"});
  return table;
}

Table zuru_table() {
  VerbStems stems{"じ",       "じ",       "じて",     "じた",   "じよう", "じろ",
                  "じられる", "じられる", "じさせる", "ずれば", "じ",     "ぜ"};
  return verb_table(stems);
}

Table kuru_table() {
  Table table = verb_table(
      {"こ", "き", "きて", "きた", "こよう", "こい", "こられる", "こられる", "こさせる", "くれば"});
  return table;
}

Table adjective_table() {
  return {
      {"現在形", kNeg, kPlain, "くない"},      {"現在形", kPos, kPolite, "いです"},
      {"現在形", kNeg, kPolite, "くないです"}, {"現在形", kNeg, kPolite, "くありません"},
      {"過去形", kPos, kPlain, "かった"},      {"過去形", kNeg, kPlain, "くなかった"},
      {"過去形", kPos, kPolite, "かったです"}, {"過去形", kNeg, kPolite, "くなかったです"},
      {"て形", kPos, kPlain, "くて"},          {"て形", kNeg, kPlain, "くなくて"},
      {"仮定形", kPos, kPlain, "ければ"},      {"たら形", kPos, kPlain, "かったら"},
      {"副詞形", kPos, kPlain, "く"},
  };
}

// The last character of UTF-8 text (kana are three bytes).
std::string_view last_char(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  return at == 0 ? text : text.substr(at - 1);
}

struct Cut {
  std::string text_stem;
  std::string reading_stem;
  Table table;
};

std::optional<Cut> cut(std::string_view code, std::string_view text, std::string_view reading) {
  auto ends = [&](std::string_view tail) {
    return text.ends_with(tail) && reading.ends_with(tail);
  };
  auto stems = [&](std::string_view tail, Table table) -> std::optional<Cut> {
    if (!ends(tail)) return std::nullopt;
    return Cut{std::string(text.substr(0, text.size() - tail.size())),
               std::string(reading.substr(0, reading.size() - tail.size())), std::move(table)};
  };
  if (code == "v1" || code == "v1-s") return stems("る", ichidan_table(code));
  if (code.starts_with("v5")) {
    std::string_view last = last_char(reading);
    auto table = godan_table(code, last);
    if (!table) return std::nullopt;
    return stems(last, std::move(*table));
  }
  if (code == "vs-i" || code == "vs-s") return stems("する", suru_table(code));
  if (code == "vz") return stems("ずる", zuru_table());
  if (code == "adj-i") return stems("い", adjective_table());
  return std::nullopt;
}

std::vector<JapaneseForm> apply(const Table& table, const std::string& text_stem,
                                const std::string& reading_stem, std::string_view text_first = {}) {
  std::vector<JapaneseForm> forms;
  for (const Ending& ending : table) {
    std::string text = text_stem;
    if (!text_first.empty()) {
      // 来る: the kanji stands for the ending's first kana, whichever it is.
      text += text_first;
      text += ending.ending.substr(3);  // a kana is three bytes
    } else {
      text += ending.ending;
    }
    forms.push_back(
        {ending.form, ending.polarity, ending.tone, std::move(text), reading_stem + ending.ending});
  }
  return forms;
}

}  // namespace

bool conjugates(std::string_view code) {
  return code == "v1" || code == "v1-s" || (code.starts_with("v5") && code != "v5") ||
         code == "vk" || code == "vs" || code == "vs-i" || code == "vs-s" || code == "vz" ||
         code == "adj-i" || code == "adj-ix";
}

std::vector<JapaneseForm> conjugate(std::string_view code, std::string_view headword,
                                    std::string_view reading) {
  std::string text(headword), kana(reading);
  if (code == "vs") return apply(suru_table(code), text, kana);
  if (code == "vk") {
    if (!kana.ends_with("くる")) return {};
    std::string reading_stem = kana.substr(0, kana.size() - std::string_view("くる").size());
    if (text.ends_with("来る")) {
      return apply(kuru_table(), text.substr(0, text.size() - std::string_view("来る").size()),
                   reading_stem, "来");
    }
    if (!text.ends_with("くる")) return {};
    return apply(kuru_table(), text.substr(0, text.size() - std::string_view("くる").size()),
                 reading_stem);
  }
  if (code == "adj-ix") {
    // いい conjugates as よい: よくない, よかった.
    auto to_yoi = [](std::string& word) {
      if (word.ends_with("いい")) word.replace(word.size() - 6, 6, "よい");
    };
    to_yoi(text);
    to_yoi(kana);
    code = "adj-i";
  }
  std::optional<Cut> parts = cut(code, text, kana);
  // A headword whose kanji hide the ending (為る [する]) conjugates in kana.
  if (!parts) parts = cut(code, kana, kana);
  if (!parts) return {};
  return apply(parts->table, parts->text_stem, parts->reading_stem);
}

}  // namespace nemlo::dictionary
