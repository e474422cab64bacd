// Japanese conjugations by class, with the kana reading of each form.
#include "japanese_forms.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace wire = darurored::api::types;
using nemlo::dictionary::conjugate;
using nemlo::dictionary::JapaneseForm;
using Polarity = wire::DictionaryInflectionPolarity;
using Tone = wire::DictionaryInflectionTone;

// Short names keep each row of the case table below readable as form, polarity, tone, text,
// reading.
constexpr Polarity P = Polarity::Positive;
constexpr Polarity N = Polarity::Negative;
constexpr Tone Pl = Tone::Plain;
constexpr Tone Po = Tone::Polite;

// Rows are filled by position, so the field order here must match the braces in the table.
// Swapping text and reading would still compile, since both are plain strings, and would show up
// as failed expectations.
struct Expected {
  const char* form;
  Polarity polarity;
  Tone tone;
  const char* text;
  const char* reading;
};

// The first three fields are the arguments of conjugate, in the order it takes them. They too are
// filled by position.
struct Case {
  const char* code;
  const char* headword;
  const char* reading;
  std::vector<Expected> forms;  // each must be among the forms made
};

// All five fields have to match within one form. For 来る, a form 来ない read くない would not satisfy the
// row that wants こない, even though its written text is right.
bool made(const std::vector<JapaneseForm>& forms, const Expected& e) {
  return std::any_of(forms.begin(), forms.end(), [&](const JapaneseForm& f) {
    return f.form == e.form && f.polarity == e.polarity && f.tone == e.tone && f.text == e.text &&
           f.reading == e.reading;
  });
}

// The rows are a sample, not the full output: a form that conjugate makes beyond them goes
// unnoticed unless its text equals the headword.
TEST(JapaneseForms, EveryClassConjugatesWithItsReadings) {
  // Readings are listed because the kanji can hide a sound change: 来ない is こない, 来ます is きます and 来れば
  // is くれば, all written with the same 来. Some rows pin exceptions to a neighbouring class, such as
  // 行く giving 行った where 書く gives 書いた. The vs headword 勉強 comes without する, so 勉強する counts as a
  // form made from it.
  const Case cases[] = {
      {"v1",
       "食べる",
       "たべる",
       {{"過去形", P, Pl, "食べた", "たべた"},
        {"現在形", N, Pl, "食べない", "たべない"},
        {"現在形", P, Po, "食べます", "たべます"},
        {"過去形", N, Po, "食べませんでした", "たべませんでした"},
        {"て形", P, Pl, "食べて", "たべて"},
        {"可能形", P, Pl, "食べられる", "たべられる"},
        {"命令形", P, Pl, "食べろ", "たべろ"},
        {"連用形", P, Pl, "食べ", "たべ"},
        {"ず形", N, Pl, "食べず", "たべず"},
        {"ぬ形", N, Pl, "食べぬ", "たべぬ"},
        {"ねば形", N, Pl, "食べねば", "たべねば"}}},
      {"v5k",
       "書く",
       "かく",
       {{"過去形", P, Pl, "書いた", "かいた"},
        {"現在形", N, Pl, "書かない", "かかない"},
        {"現在形", P, Po, "書きます", "かきます"},
        {"意向形", P, Pl, "書こう", "かこう"},
        {"可能形", P, Pl, "書ける", "かける"},
        {"連用形", P, Pl, "書き", "かき"},
        {"ず形", N, Pl, "書かず", "かかず"},
        {"ぬ形", N, Pl, "書かぬ", "かかぬ"},
        {"ねば形", N, Pl, "書かねば", "かかねば"}}},
      {"v5g", "泳ぐ", "およぐ", {{"て形", P, Pl, "泳いで", "およいで"}}},
      {"v5s", "話す", "はなす", {{"過去形", P, Pl, "話した", "はなした"}}},
      {"v5t", "待つ", "まつ", {{"過去形", P, Pl, "待った", "まった"}}},
      {"v5n", "死ぬ", "しぬ", {{"過去形", P, Pl, "死んだ", "しんだ"}}},
      {"v5b", "遊ぶ", "あそぶ", {{"て形", P, Pl, "遊んで", "あそんで"}}},
      {"v5m", "読む", "よむ", {{"たら形", P, Pl, "読んだら", "よんだら"}}},
      {"v5r", "帰る", "かえる", {{"過去形", P, Pl, "帰った", "かえった"}}},
      {"v5u",
       "買う",
       "かう",
       {{"過去形", P, Pl, "買った", "かった"}, {"現在形", N, Pl, "買わない", "かわない"}}},
      {"v5k-s",
       "行く",
       "いく",
       {{"過去形", P, Pl, "行った", "いった"}, {"て形", P, Pl, "行って", "いって"}}},
      {"v5u-s", "問う", "とう", {{"過去形", P, Pl, "問うた", "とうた"}}},
      {"v5aru",
       "為さる",
       "なさる",
       {{"現在形", P, Po, "為さいます", "なさいます"},
        {"命令形", P, Pl, "為さい", "なさい"},
        {"連用形", P, Pl, "為さり", "なさり"}}},
      {"v5r-i",
       "有る",
       "ある",
       {{"現在形", P, Po, "有ります", "あります"},
        {"連用形", P, Pl, "有り", "あり"},
        {"ず形", N, Pl, "有らず", "あらず"},
        {"ねば形", N, Pl, "有らねば", "あらねば"}}},
      {"vk",
       "来る",
       "くる",
       {{"現在形", N, Pl, "来ない", "こない"},
        {"現在形", P, Po, "来ます", "きます"},
        {"過去形", P, Pl, "来た", "きた"},
        {"仮定形", P, Pl, "来れば", "くれば"},
        {"命令形", P, Pl, "来い", "こい"},
        {"連用形", P, Pl, "来", "き"},
        {"ず形", N, Pl, "来ず", "こず"},
        {"ねば形", N, Pl, "来ねば", "こねば"}}},
      {"vs-i",
       "為る",
       "する",
       {{"過去形", P, Pl, "した", "した"},
        {"可能形", P, Pl, "できる", "できる"},
        {"連用形", P, Pl, "し", "し"},
        {"ず形", N, Pl, "せず", "せず"},
        {"ぬ形", N, Pl, "せぬ", "せぬ"},
        {"ねば形", N, Pl, "せねば", "せねば"}}},
      {"vs",
       "勉強",
       "べんきょう",
       {{"現在形", P, Pl, "勉強する", "べんきょうする"},
        {"過去形", P, Po, "勉強しました", "べんきょうしました"},
        {"ず形", N, Pl, "勉強せず", "べんきょうせず"}}},
      {"vs-s",
       "愛する",
       "あいする",
       {{"現在形", N, Pl, "愛さない", "あいさない"},
        {"過去形", P, Pl, "愛した", "あいした"},
        {"ず形", N, Pl, "愛さず", "あいさず"}}},
      {"vz",
       "信ずる",
       "しんずる",
       {{"過去形", P, Pl, "信じた", "しんじた"},
        {"連用形", P, Pl, "信じ", "しんじ"},
        {"ず形", N, Pl, "信ぜず", "しんぜず"}}},
      {"adj-i",
       "高い",
       "たかい",
       {{"過去形", P, Pl, "高かった", "たかかった"},
        {"現在形", N, Pl, "高くない", "たかくない"},
        {"て形", P, Pl, "高くて", "たかくて"},
        {"現在形", P, Po, "高いです", "たかいです"},
        {"副詞形", P, Pl, "高く", "たかく"}}},
      {"adj-ix",
       "いい",
       "いい",
       {{"過去形", P, Pl, "よかった", "よかった"}, {"現在形", N, Pl, "よくない", "よくない"}}},
  };
  for (const Case& c : cases) {
    std::vector<JapaneseForm> forms = conjugate(c.code, c.headword, c.reading);
    for (const Expected& e : c.forms) {
      // EXPECT lets the loop go on, so one run reports all missing rows. The message gives the
      // written text but not the reading, so a text that looks right here may have failed on its
      // reading, form name, polarity or tone.
      EXPECT_TRUE(made(forms, e)) << c.headword << " (" << c.code << "): " << e.text;
    }
    // The dictionary form itself is the headword, never one of its inflections.
    EXPECT_FALSE(std::any_of(forms.begin(), forms.end(), [&](const JapaneseForm& f) {
      // This compares the written text alone. 勉強する passes because it differs from the headword 勉強,
      // while 食べる among the forms of 食べる would fail.
      return f.text == c.headword;
    })) << c.headword;
  }
  // Neither has ある a あらない negative (its negative is ない; あらず is literary), nor does a
  // word conjugate in a class it does not end in.
  for (const JapaneseForm& form : conjugate("v5r-i", "有る", "ある")) {
    // The reading is tested because the text starts with 有, not あ. The prefix stops at な so that
    // あらず and あらねば, which the table above requires, still pass while あらない fails.
    EXPECT_FALSE(form.reading.starts_with("あらな")) << form.text;
  }
  // 書く ends in く, not the る that v1 needs, so the result is an empty list and not a badly cut
  // stem.
  EXPECT_TRUE(conjugate("v1", "書く", "かく").empty());
  // A class that does not conjugate, here a noun, also gives an empty list.
  EXPECT_TRUE(conjugate("n", "橋", "はし").empty());
}

}  // namespace
