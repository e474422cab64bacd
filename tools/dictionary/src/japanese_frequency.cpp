// Japanese frequency. Invariants: a word's cost is the lowest over its lines (a word listed under
// several parts of speech counts as its commonest use); the ranks are a permutation of 1..N over
// the entries given, fixed by the sort key alone.
#include "japanese_frequency.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

// try_emplace leaves an existing entry alone, so the minimum is only needed for a repeated key:
// costs 3100 and then 2947 leave 2947, as does the reverse order.
void keep_lowest(std::unordered_map<std::string, int>& map, std::string key, int cost) {
  auto [it, fresh] = map.try_emplace(std::move(key), cost);
  if (!fresh) it->second = std::min(it->second, cost);
}

// The result is a view into `line`, valid only as long as that text. A missing marker and an empty
// span both give an empty view, so callers cannot tell them apart.
std::string_view between(std::string_view line, std::string_view open, char close) {
  std::size_t at = line.find(open);
  if (at == std::string_view::npos) return {};
  at += open.size();
  std::size_t end = line.find(close, at);
  if (end == std::string_view::npos) return {};
  return line.substr(at, end - at);
}

// "(品詞 (名詞 一般)) ((見出し語 (橋 2947)) (読み ハシ) ...)", the reading possibly "{ハシ/ハジ}".
void read_line(std::string_view line, WordCosts& costs) {
  std::string_view pos = between(line, "(品詞 (", ')');
  if (pos.find("非自立") != std::string_view::npos ||
      pos.find("助動詞") != std::string_view::npos || pos.find("接尾") != std::string_view::npos) {
    return;
  }
  std::string_view head = between(line, "(見出し語 (", ')');
  // Splitting at the last blank keeps a word that itself contains blanks whole: "橋 2947" gives the
  // word 橋 and the digits 2947.
  std::size_t blank = head.rfind(' ');
  if (blank == std::string_view::npos) return;
  std::string word(head.substr(0, blank));
  int cost = 0;
  // Any character but a digit, a minus sign included, drops the line before anything is stored.
  for (char c : head.substr(blank + 1)) {
    if (c < '0' || c > '9') return;
    cost = cost * 10 + (c - '0');
  }
  // Stored before the reading is looked at, so a line whose reading is given up below still counts
  // for the word alone.
  keep_lowest(costs.by_word, word, cost);
  std::string_view reading = between(line, "(読み ", ')');
  // Braces around the whole reading only enclose alternatives and can be stripped. After a plain
  // beginning they cover just part of the word, and splitting at the slash would give fragments,
  // not readings.
  if (reading.starts_with('{') && reading.ends_with('}')) {
    reading = reading.substr(1, reading.size() - 2);
  } else if (reading.find('{') != std::string_view::npos) {
    return;
  }
  // For "ハシ/ハジ" the slash is at byte 6, so the first pass takes bytes 0 to 5 and the second starts
  // at 7 and takes the rest. A trailing slash leaves an empty last piece, which is skipped.
  std::size_t start = 0;
  while (start <= reading.size()) {
    std::size_t slash = reading.find('/', start);
    std::string_view one =
        reading.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!one.empty()) keep_lowest(costs.by_word_and_reading, word + "\t" + to_hiragana(one), cost);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

}  // namespace

std::string to_hiragana(std::string_view text) {
  std::string out(text);
  // Katakana ァ (U+30A1) to ヶ (U+30F6) are E3 82 A1..E3 83 B6; hiragana are 0x60 lower.
  for (std::size_t i = 0; i + 2 < out.size(); ++i) {
    auto b0 = static_cast<unsigned char>(out[i]);
    auto b1 = static_cast<unsigned char>(out[i + 1]);
    auto b2 = static_cast<unsigned char>(out[i + 2]);
    if (b0 != 0xE3) continue;
    // ハ is E3 83 8F, which decodes to U+30CF; less 0x60 it is U+306F, は, or E3 81 AF. The second
    // byte can change too, so both are rewritten, while the length stays the same.
    unsigned code = 0x3000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (code < 0x30A1 || code > 0x30F6) continue;
    code -= 0x60;
    out[i + 1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[i + 2] = static_cast<char>(0x80 | (code & 0x3F));
    i += 2;
  }
  return out;
}

common::Result<WordCosts> read_word_costs(const std::string& directory) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
    if (item.path().extension() == ".dic") files.push_back(item.path());
  }
  // If the directory cannot be opened the iterator starts at its end, so the loop does nothing and
  // the failure shows up only here.
  if (error) return common::Error("cannot list " + directory + ": " + error.message());
  if (files.empty()) return common::Error("no word files (*.dic) in " + directory);
  // Costs are minima and do not depend on file order; sorting fixes which file is reported when
  // several cannot be opened.
  std::sort(files.begin(), files.end());
  WordCosts costs;
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) return common::Error("cannot open " + file.string());
    for (std::string line; std::getline(in, line);) read_line(line, costs);
  }
  return costs;
}

std::optional<int> word_cost(const WordCosts& costs, std::string_view headword,
                             const std::optional<std::string>& reading) {
  std::string key(headword);
  key += '\t';
  // A given reading is used unchanged and must already be hiragana to match the stored keys; テレビ
  // without one looks up "テレビ\tてれび".
  key += reading ? *reading : to_hiragana(headword);
  if (auto found = costs.by_word_and_reading.find(key); found != costs.by_word_and_reading.end()) {
    return found->second;
  }
  // Falling back to the word alone is limited to lookups without a reading; otherwise a word could
  // take the cost of a different reading of the same spelling.
  if (!reading) {
    if (auto found = costs.by_word.find(std::string(headword)); found != costs.by_word.end()) {
      return found->second;
    }
  }
  return std::nullopt;
}

void rank_japanese(std::vector<wire::ModifiedDictionaryEntry>& entries, const WordCosts& costs) {
  // Headword and reading point into `entries`, which must not be reordered or resized while the
  // keys are in use.
  struct Key {
    bool common;
    int cost;
    const std::string* headword;
    std::string_view reading;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) {
    std::optional<std::string> reading;
    if (!entry.pronunciations.empty()) reading = entry.pronunciations.front().reading;
    // The rank is read here as the common mark before the last loop overwrites it, so a second
    // call would see every entry as common. The reading's view refers to the entry, not to the
    // local copy that ends with this pass.
    keys.push_back(
        {entry.frequency_rank.has_value(),
         word_cost(costs, entry.headword, reading).value_or(INT_MAX), &entry.headword,
         reading ? std::string_view(*entry.pronunciations.front().reading) : std::string_view()});
  }
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (x.common != y.common) return x.common;
    if (x.cost != y.cost) return x.cost < y.cost;
    if (*x.headword != *y.headword) return *x.headword < *y.headword;
    if (x.reading != y.reading) return x.reading < y.reading;
    // std::sort is not stable, so the index settles full ties and makes the order total.
    return a < b;
  });
  std::int32_t rank = 0;
  for (std::size_t i : order) entries[i].frequency_rank = ++rank;
}

}  // namespace nemlo::dictionary
