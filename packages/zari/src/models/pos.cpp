// The two part-of-speech tables and their lookup. Invariant: each map is built exactly once, under
// the guard of a function-local static, and is read-only afterwards.
#include "zari/models/pos.h"

#include <array>

namespace zari::models::pos {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

// English name -> Japanese name.
constexpr std::array<Row, 39> kEnglishRows{{
    {"abbreviation", "略語"},
    {"adjective", "形容詞"},
    {"adverb", "副詞"},
    {"adverbial phrase", "副詞句"},
    {"affix", "接辞"},
    {"article", "冠詞"},
    {"auxiliary verb", "助動詞"},
    {"auxiliary", "補助"},
    {"character", "文字"},
    {"clause", "節"},
    {"combining form", "連結形"},
    {"conjunction", "接続詞"},
    {"contraction", "短縮形"},
    {"copula", "コピュラ"},
    {"counter", "助数詞"},
    {"determiner", "限定詞"},
    {"exclamation", "感嘆詞"},
    {"idiom", "熟語"},
    {"infinitive marker", "不定詞マーカー"},
    {"interjection", "感動詞"},
    {"modal verb", "モーダル動詞"},
    {"noun", "名詞"},
    {"number", "数詞"},
    {"numeral", "数字"},
    {"ordinal number", "序数"},
    {"particle", "助詞"},
    {"phrasal verb", "句動詞"},
    {"phrase", "句"},
    {"prefix", "接頭辞"},
    {"preposition", "前置詞"},
    {"prepositional phrase", "前置詞句"},
    {"pronoun", "代名詞"},
    {"proper noun", "固有名詞"},
    {"proverb", "諺"},
    {"punctuation", "句読点"},
    {"suffix", "接尾辞"},
    {"syllable", "音節"},
    {"symbol", "記号"},
    {"verb", "動詞"},
}};

// Japanese name -> English name.
constexpr std::array<Row, 39> kJapaneseRows{{
    {"名詞", "noun"},
    {"動詞", "verb"},
    {"形容詞", "i-adjective"},
    {"形容動詞", "na-adjective"},
    {"副詞", "adverb"},
    {"連体詞", "pre-noun adjectival"},
    {"接続詞", "conjunction"},
    {"感動詞", "interjection"},
    {"助動詞", "auxiliary verb"},
    {"助詞", "particle"},
    {"接続助詞", "conjunctive particle"},
    {"終助詞", "sentence-ending particle"},
    {"副助詞", "adverbial particle"},
    {"接尾辞", "suffix"},
    {"接頭辞", "prefix"},
    {"代名詞", "pronoun"},
    {"固有名詞", "proper noun"},
    {"数詞", "numeral"},
    {"助数詞", "counter"},
    {"疑問詞", "interrogative"},
    {"補助動詞", "subsidiary verb"},
    {"擬音語", "onomatopoeia"},
    {"擬態語", "mimetic word"},
    {"擬音語・擬態語", "onomatopoeia / mimetic word"},
    {"表現", "expression"},
    {"挨拶", "greeting"},
    {"諺", "proverb"},
    {"慣用句", "idiom"},
    {"連語", "collocation"},
    {"成句", "set phrase"},
    {"四字熟語", "four-character idiom"},
    {"部首", "radical"},
    {"記号", "symbol"},
    {"名詞・形容動詞", "noun / na-adjective"},
    {"名詞・する動詞", "noun / suru verb"},
    {"名詞・副詞", "noun / adverb"},
    {"名詞・形容動詞・する動詞", "noun / na-adjective / suru verb"},
    {"副詞・形容動詞", "adverb / na-adjective"},
    {"副詞・する動詞", "adverb / suru verb"},
}};

// Built on the first English lookup, so a program that asks only for Japanese names never builds
// it. The returned reference stays valid until the static is destroyed at program exit.
const PosMap& english_pos_map() {
  static const PosMap map = build_pos_map(kEnglishRows);
  return map;
}

// Kept apart from the English map as the two are not inverses: "adjective" leads to "形容詞", but
// "形容詞" leads to "i-adjective".
const PosMap& japanese_pos_map() {
  static const PosMap map = build_pos_map(kJapaneseRows);
  return map;
}

}  // namespace

// The names come in a fixed order, English and then Japanese, whatever lang is. Both have the same
// type, so swapped arguments would compile unnoticed. lang and pos are copied into owned strings,
// so the result does not depend on the caller's text.
ZariPos ZariPos::make(std::string_view lang, std::string_view pos, std::optional<std::string> eng,
                      std::optional<std::string> jpn) {
  return ZariPos{std::string(lang), std::string(pos), std::move(eng), std::move(jpn)};
}

PosMap build_pos_map(std::span<const std::pair<std::string_view, std::string_view>> rows) {
  PosMap map;
  // Keys and values are copied into strings the map owns. With emplace the first of two rows with
  // the same key would stay and the second would be dropped without notice.
  for (const auto& [key, value] : rows) map.emplace(std::string(key), std::string(value));
  return map;
}

// The language picks the table, and the name must be a key of that table: "noun" is found under
// "eng" but not under "jpn", where the key is "名詞". Values are not searched.
std::optional<ZariPos> get_part_of_speech(std::string_view lang, std::string_view name) {
  if (lang == "eng") {
    const PosMap& map = english_pos_map();
    if (auto found = map.find(name); found != map.end()) {
      // The name asked for fills the English side and the table's value the Japanese side: "noun"
      // gives "noun" and "名詞".
      return ZariPos::make(lang, name, std::string(name), found->second);
    }
  } else if (lang == "jpn") {
    const PosMap& map = japanese_pos_map();
    if (auto found = map.find(name); found != map.end()) {
      // Here the sides are reversed, as the table's value is the English name: "助詞" gives
      // "particle" as English and keeps itself as Japanese.
      return ZariPos::make(lang, name, found->second, std::string(name));
    }
  }
  // Reached for a name missing from its table and for a language other than these two, so the
  // caller cannot tell the cases apart. A result that is present has both names set.
  return std::nullopt;
}

}  // namespace zari::models::pos
