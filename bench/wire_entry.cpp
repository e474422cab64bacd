// Throughput of the stored-entry reader on realistic entries, beside nlohmann's DOM parser reading
// the same texts (it only builds a tree; the reader builds the records and checks every rule).
//
// The entries are made up from a fixed seed in the shapes the dictionary holds: Japanese verbs
// with inflections and kana readings, English words with IPA and recordings, senses with glosses,
// qualifiers and example sentences. Run a release build: bench_wire_entry.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "darurored/api/types/dictionary.h"

namespace {

using namespace darurored::api::types;  // NOLINT(google-build-using-namespace)

// Every choice draws from the one generator in random_, so the texts depend on the seed and on the
// order of the pick() calls: an added or moved call changes everything drawn after it. Ids come
// from Uuid::random_v4() and do not use this generator, so they are not tied to the seed.
class EntryMaker {
 public:
  explicit EntryMaker(std::uint32_t seed) : random_(seed) {}

  ModifiedDictionaryEntry entry(bool japanese) {
    ModifiedDictionaryEntry e;
    e.frequency_rank = pick(1, 50000);
    // The Japanese headword is 2 to 4 drawn characters plus the verb ending, so 3 to 5 characters
    // or 9 to 15 bytes in UTF-8.
    e.headword = japanese ? word("食べ飲み見聞行来", 2, 4) + "る" : word("etaoinshrdlu", 4, 10);
    e.id = common::Uuid::random_v4();
    e.lang = japanese ? ModifiedDictionaryEntryLang::Jpn : ModifiedDictionaryEntryLang::Eng;
    // The offset is at most 1 << 30 microseconds, so all entries fall within about 18 minutes
    // after the base time.
    e.updated_at =
        common::Time(std::chrono::microseconds(1'780'000'000'000'000 + pick(0, 1 << 30)));
    // The count is drawn once, in the loop's initialiser, and then counted down. A pick() in the
    // condition would draw again at every step and skew the lengths. The other loops here follow
    // the same pattern.
    for (int i = pick(1, 2); i > 0; --i) e.pronunciations.push_back(pronunciation(japanese));
    if (japanese) {
      for (int i = pick(6, 18); i > 0; --i) e.inflections.push_back(inflection());
    }
    for (int i = pick(1, 5); i > 0; --i) e.senses.push_back(sense(japanese));
    return e;
  }

 private:
  // Both ends are included, so pick(0, 1) is an even choice and pick(1, 2) never gives 0.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A word of `low` to `high` characters (UTF-8 sequences or letters) from `alphabet`.
  std::string word(std::string_view alphabet, int low, int high) {
    // The first byte decides the length of every character: 'e' (0x65) gives 1, the IPA stress
    // mark (0xCB) gives 2, a kanji such as 食 (0xE9) gives 3. An alphabet must therefore be
    // non-empty and hold characters of one length, at most 3 bytes; a mixed one would be cut
    // inside a sequence and give invalid UTF-8.
    const auto lead = static_cast<unsigned char>(alphabet.front());
    const std::size_t unit = lead < 0x80 ? 1 : (lead < 0xE0 ? 2 : 3);  // one UTF-8 sequence
    std::string out;
    for (int i = pick(low, high); i > 0; --i) {
      // The index counts characters, not bytes. The headword alphabet of 8 kanji and kana has 24
      // bytes, so the index runs from 0 to 7, and 7 takes the bytes from 21 to 23.
      const auto at =
          static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size() / unit) - 1));
      out += alphabet.substr(at * unit, unit);
    }
    return out;
  }

  std::string sentence(bool japanese) {
    std::string out;
    for (int i = pick(4, 12); i > 0; --i) {
      // The + binds tighter than the ?:, so only English words get a space after them; Japanese
      // runs are joined directly.
      out += japanese ? word("私はご飯をたべますがのにで", 1, 3) : word("etaoinshrdlu", 2, 8) + " ";
    }
    return out;
  }

  DictionarySound sound(bool japanese) {
    DictionarySound s;
    s.alphabet = japanese ? DictionarySoundAlphabet::Phonetic : DictionarySoundAlphabet::Ipa;
    s.gender = pick(0, 1) ? DictionarySoundGender::Female : DictionarySoundGender::Male;
    s.id = common::Uuid::random_v4();
    // The key contains the id and the URL contains the key, so these three assignments must stay
    // in this order.
    s.key = "sounds/" + s.id.to_string() + ".mp3";
    s.mp3_url = "https://files.example.com/" + s.key;
    s.voice = pick(0, 1) ? "Joanna" : "Takumi";
    return s;
  }

  DictionaryPronunciation pronunciation(bool japanese) {
    DictionaryPronunciation p;
    // Japanese readings carry a pitch accent and kana, English ones a dialect and IPA, so the two
    // languages exercise different fields of the same record.
    if (japanese) {
      p.accent = pick(0, 3);
      p.reading = word("たべのみきくいるますてた", 2, 5);
    } else {
      p.dialect = DictionaryPronunciationDialect::AmE;
      p.ipa = word("ˈəɪæɑːɔʊθðŋʃ", 3, 8);
    }
    p.homograph = 1;
    p.id = common::Uuid::random_v4();
    for (int i = pick(1, 2); i > 0; --i) p.sounds.push_back(sound(japanese));
    return p;
  }

  DictionaryInflection inflection() {
    DictionaryInflection f;
    f.form = pick(0, 1) ? "te_form" : "past_negative_polite";
    f.form_sequence = pick(1, 40);
    f.form_translations.eng = "te-form";
    f.form_translations.jpn = "て形";
    f.homograph = 1;
    f.id = common::Uuid::random_v4();
    // About half of the inflections leave the polarity at its default, so the texts cover both
    // cases.
    if (pick(0, 1)) f.polarity = DictionaryInflectionPolarity::Negative;
    f.pos = "v1";
    f.text = word("たべのみないましたでし", 3, 7);
    f.tone = pick(0, 1) ? DictionaryInflectionTone::Plain : DictionaryInflectionTone::Polite;
    DictionaryInflectionPronunciation p;
    p.id = common::Uuid::random_v4();
    // The text is drawn from kana alone, so it can serve as its own reading; it has to be set
    // before this line.
    p.reading = f.text;
    f.pronunciations.push_back(p);
    return f;
  }

  DictionarySense sense(bool japanese) {
    DictionarySense s;
    s.definition = sentence(false);
    s.homograph = 1;
    s.id = common::Uuid::random_v4();
    s.pos = japanese ? "v1" : "n";
    s.pos_translations.eng = japanese ? "Ichidan verb" : "noun";
    s.pos_translations.jpn = japanese ? "一段動詞" : "名詞";
    DictionaryTranslationsValue value;
    for (int i = pick(1, 3); i > 0; --i) {
      DictionaryTranslationsValueGlossesItem gloss;
      gloss.id = common::Uuid::random_v4();
      // Glosses are in the other language than the entry. An English entry gets Japanese glosses,
      // written in kanji, and only those carry a kana reading.
      if (!japanese) gloss.readings.push_back(word("たべのみきく", 2, 4));
      gloss.text = japanese ? word("etaoinshrdlu", 3, 9) : word("食飲見聞行来", 1, 3);
      value.glosses.push_back(gloss);
    }
    // One sense in four, on average, gets a qualifier.
    if (pick(0, 3) == 0)
      value.qualifier =
          DictionaryTranslationsValueQualifier{common::Uuid::random_v4(), "colloquial"};
    // The key names the language of the glosses, not of the entry. The value is stored only once
    // its glosses and qualifier are complete.
    s.translations[japanese ? "eng" : "jpn"] = value;
    for (int i = pick(0, 2); i > 0; --i) {
      DictionaryExample example;
      example.id = common::Uuid::random_v4();
      // Elements of a braced list are evaluated from left to right, so the order of the draws, and
      // with it the text, is fixed.
      example.sentences.push_back(
          {common::Uuid::random_v4(), DictionaryExampleSentenceLang::Eng, sentence(false)});
      example.sentences.push_back(
          {common::Uuid::random_v4(), DictionaryExampleSentenceLang::Jpn, sentence(true)});
      s.examples.push_back(example);
    }
    return s;
  }

  std::mt19937 random_;
};

const std::vector<std::string>& entry_texts() {
  // Built on the first call and then shared, so all benchmarks work on the same bytes and their
  // rates can be compared. Each benchmark calls this before its loop, which keeps the making of
  // the entries out of the timing.
  static const std::vector<std::string> texts = [] {
    EntryMaker maker(20260912);
    std::vector<std::string> out;
    // Even numbers are Japanese, odd ones English: 1,000 of each, alternating.
    for (int i = 0; i < 2000; ++i)
      out.push_back(write_modified_dictionary_entry(maker.entry(i % 2 == 0)));
    return out;
  }();
  return texts;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t bytes = 0;
  for (const std::string& text : texts) bytes += static_cast<std::int64_t>(text.size());
  return bytes;
}

void BM_EntryReader(benchmark::State& state) {
  const auto& texts = entry_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // The record is destroyed at the end of each pass, so the time includes freeing it, as it
      // does for the tree in BM_NlohmannDomParse.
      auto entry = read_modified_dictionary_entry(text);
      if (!entry.ok()) state.SkipWithError(entry.error().message().c_str());
      benchmark::DoNotOptimize(entry);
    }
  }
  // One iteration reads the whole set, so the bytes processed are the size of the set times the
  // iterations.
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}
BENCHMARK(BM_EntryReader);

void BM_NlohmannDomParse(benchmark::State& state) {
  const auto& texts = entry_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto document = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}
BENCHMARK(BM_NlohmannDomParse);

// nlohmann's parser with no handler work at all: the floor of any reader built on its events.
void BM_NlohmannAcceptOnly(benchmark::State& state) {
  const auto& texts = entry_texts();
  for (auto _ : state) {
    // accept() only reports whether the text is valid JSON and builds no tree.
    for (const std::string& text : texts) benchmark::DoNotOptimize(nlohmann::json::accept(text));
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}
BENCHMARK(BM_NlohmannAcceptOnly);

void BM_EntryWriter(benchmark::State& state) {
  const auto& texts = entry_texts();
  std::vector<ModifiedDictionaryEntry> entries;
  // The records are read back before the loop, so only writing is timed.
  for (const std::string& text : texts) entries.push_back(*read_modified_dictionary_entry(text));
  std::string out;
  for (auto _ : state) {
    for (const ModifiedDictionaryEntry& entry : entries) {
      // The writer appends, so without clear() the buffer would grow by every entry written.
      // Clearing keeps the memory, and once the longest entry has been written the buffer need not
      // grow again.
      out.clear();
      append_modified_dictionary_entry(out, entry);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Counts the source texts, not the bytes written here; the two agree as long as a text that is
  // read and written again keeps its length.
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
}
BENCHMARK(BM_EntryWriter);

}  // namespace

BENCHMARK_MAIN();
