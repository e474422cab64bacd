// The entry blob codec: round trips, blobs written by another party, and damaged blobs.
#include <gtest/gtest.h>
#include <zdict.h>
#include <zstd.h>

#include "dict_fixtures.h"
#include "zari/dict/blob.h"
#include "zari/dict/embedded_dictionary.h"

namespace {

using namespace dict_test;
using zari::dict::blob::compress_wire;
using zari::dict::blob::decompress_entry;

// An entry holding every kind of record the blob carries.
wire::ModifiedDictionaryEntry every_record_kind() {
  // entry() fills in more than is visible here: id ending in 03, rank 42, an updated_at of
  // 1'700'000'000'000'003 microseconds, and one sense whose single "eng" gloss is the headword.
  // The lines below build on that sense, so senses[0] must exist.
  wire::ModifiedDictionaryEntry e = entry(3, wire::ModifiedDictionaryEntryLang::Jpn, "食べる", 42);
  // The digits run down to single microseconds, so a codec that cut the time to seconds or
  // milliseconds would fail the equality check of the round trip.
  e.deleted_at = common::from_unix_micros(1'700'000'123'456'789);
  wire::DictionarySense& s = e.senses[0];
  s.pos = "動詞";
  s.homograph = 2;
  s.pos_translations = {"verb", "動詞"};
  // The "eng" value is already there because sense() was given a gloss, so this adds a qualifier
  // to it. The "jpn" lookup below finds nothing and creates its value.
  s.translations["eng"].qualifier =
      wire::DictionaryTranslationsValueQualifier{uuid(1, 9), "polite"};
  s.translations["jpn"].glosses.push_back({uuid(2, 9), {"たべる", "くう"}, "食う"});
  s.examples.push_back({uuid(3, 9),
                        {{uuid(4, 9), wire::DictionaryExampleSentenceLang::Jpn, "ご飯を食べる。"},
                         {uuid(5, 9), wire::DictionaryExampleSentenceLang::Eng, "I eat rice."}}});
  wire::DictionaryInflection past = inflection("過去形", "食べた", {"たべた"});
  past.form_sequence = 20;
  // One value present and one absent, so that a null has to survive the round trip beside a set
  // neighbour.
  past.form_translations = {"past", std::nullopt};
  past.homograph = 1;
  past.polarity = wire::DictionaryInflectionPolarity::Positive;
  past.tone = wire::DictionaryInflectionTone::Polite;
  past.pos = "動詞";
  past.pronunciations[0].accent = 2;
  past.pronunciations[0].dialect = wire::DictionaryInflectionPronunciationDialect::AmE;
  past.pronunciations[0].ipa = "tabeta";
  past.pronunciations[0].sounds.push_back({wire::DictionaryInflectionSoundAlphabet::Phonetic,
                                           wire::DictionaryInflectionSoundGender::Female,
                                           uuid(6, 9), "k/tabeta.mp3", "https://x/tabeta.mp3",
                                           "Mizuki"});
  e.inflections.push_back(past);
  wire::DictionaryPronunciation p = reading("たべる");
  p.accent = 2;
  p.ipa = "tabeɾɯ";
  p.homograph = 1;
  p.dialect = wire::DictionaryPronunciationDialect::AmE;
  p.sounds.push_back({wire::DictionarySoundAlphabet::Ipa, wire::DictionarySoundGender::Male,
                      uuid(7, 9), "k/taberu.mp3", "https://x/taberu.mp3", "Takumi"});
  e.pronunciations.push_back(p);
  return e;
}

// Compresses text into a single zstd frame without going through the codec under test, so a test
// can choose what the frame header reveals. A null dict gives a frame made without a dictionary.
// The buffer starts at ZSTD_compressBound, the worst case for one pass, and is cut to the real
// size at the end.
common::Bytes compress_plain(std::string_view text, const void* dict, std::size_t dict_size,
                             bool record_size, bool record_dict_id) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, record_size ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, record_dict_id ? 1 : 0);
  if (dict != nullptr) ZSTD_CCtx_loadDictionary(context, dict, dict_size);
  common::Bytes frame(ZSTD_compressBound(text.size()));
  std::size_t size;
  if (record_size) {
    size = ZSTD_compress2(context, frame.data(), frame.size(), text.data(), text.size());
  } else {
    // Streaming without a pledged size leaves the size out of the frame header.
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    size = ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
    // With ZSTD_e_end the call returns the number of bytes still to be flushed, which is 0 once
    // the frame is complete. The length of the frame is therefore taken from out.pos, while an
    // error code is kept for the check below.
    if (!ZSTD_isError(size)) size = out.pos;
  }
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
  frame.resize(size);
  return frame;
}

// Compresses with the dictionary embedded in the library but through plain zstd calls, standing in
// for the other writer. The text need not be a valid entry, which the damage cases rely on.
common::Bytes compress_with_our_dictionary(std::string_view text, bool record_size = true,
                                           bool record_dict_id = true) {
  auto dict = zari::dict::embedded_entries_zdict();
  return compress_plain(text, dict.data(), dict.size(), record_size, record_dict_id);
}

TEST(DictBlob, BuiltInDictionaryIsTheSharedOne) {
  auto dict = zari::dict::embedded_entries_zdict();
  // Fatal on purpose: the byte checks below index into the buffer and mean nothing if the size is
  // wrong.
  ASSERT_EQ(dict.size(), zari::dict::blob::kDictionarySize);
  EXPECT_EQ(ZDICT_getDictID(dict.data(), dict.size()), zari::dict::blob::kDictionaryId);
  EXPECT_EQ(dict[0], 0x37);
  EXPECT_EQ(dict[3], 0xEC);
}

// Checks the header fields with zstd's own readers as well as the decoded value. A decoder that
// tolerates missing fields would otherwise hide a writer that stopped recording them.
TEST(DictBlob, RoundTripsEveryRecordKindAndRecordsSizeAndDictionary) {
  const wire::ModifiedDictionaryEntry original = every_record_kind();
  auto blob = compress_wire(original);
  ASSERT_TRUE(blob.ok()) << blob.error().chain();
  std::string json = wire::write_modified_dictionary_entry(original);
  // The recorded size is that of the uncompressed JSON, so the blob must hold exactly as many
  // bytes as the wire writer produces for the same entry.
  EXPECT_EQ(ZSTD_getFrameContentSize(blob->data(), blob->size()), json.size());
  EXPECT_EQ(ZSTD_getDictID_fromFrame(blob->data(), blob->size()), zari::dict::blob::kDictionaryId);
  auto decoded = decompress_entry(*blob);
  ASSERT_TRUE(decoded.ok()) << decoded.error().chain();
  EXPECT_EQ(*decoded, original);
}

TEST(DictBlob, ReadsBlobsOfAnotherWriterWithTheSameDictionary) {
  const wire::ModifiedDictionaryEntry original = every_record_kind();
  std::string json = wire::write_modified_dictionary_entry(original);
  for (bool record_size : {true, false}) {
    for (bool record_id : {true, false}) {
      // The trace reads as two digits, size then id: "10" is a frame that records its size but not
      // its dictionary.
      SCOPED_TRACE(std::to_string(record_size) + std::to_string(record_id));
      // Without a recorded size the decoder cannot learn the output length from the header, and
      // without an id the frame does not say which dictionary it needs. Both must still decode to
      // the same entry.
      auto decoded = decompress_entry(compress_with_our_dictionary(json, record_size, record_id));
      ASSERT_TRUE(decoded.ok()) << decoded.error().chain();
      EXPECT_EQ(*decoded, original);
    }
  }
  // Keys the record does not have are skipped.
  std::string extra = json;
  // Position 1 is just behind the opening brace, and the trailing comma joins the new key to the
  // first real one. The value nests an array in an object, so skipping it takes more than dropping
  // one scalar.
  extra.insert(1, "\"comment\":{\"a\":[1,2]},");
  EXPECT_TRUE(decompress_entry(compress_with_our_dictionary(extra)).ok());
}

TEST(DictBlob, DamagedBlobsFailWithTheirCause) {
  std::string json = wire::write_modified_dictionary_entry(every_record_kind());
  common::Bytes good = compress_wire(every_record_kind()).value();
  common::Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const char foreign_dict[] = "a dictionary of raw content that is not ours at all, for a test";
  // A dictionary of the standard format with another id.
  ZDICT_params_t params{};
  // A fixed id that differs from the embedded dictionary's, so the decoder can tell the two apart
  // from the frame header.
  params.dictID = 12345;
  std::vector<std::string> samples(200, json);
  std::string joined;
  std::vector<std::size_t> sizes;
  // ZDICT takes the samples as one joined buffer with a list of lengths, so both must be built in
  // the same order.
  for (auto& sample : samples) {
    sizes.push_back(sample.size());
    joined += sample;
  }
  std::vector<char> trained(4096);
  std::size_t trained_size = ZDICT_finalizeDictionary(
      trained.data(), trained.size(), foreign_dict, sizeof foreign_dict, joined.data(),
      sizes.data(), static_cast<unsigned>(sizes.size()), params);
  ASSERT_FALSE(ZDICT_isError(trained_size)) << ZDICT_getErrorName(trained_size);
  // The id has to be recorded here: it is what turns the wrong dictionary into the named mismatch
  // error.
  common::Bytes mismatched = compress_plain(json, trained.data(), trained_size, true, true);
  std::string bad_lang = json;
  // The old and new text are both 12 characters long, so just the first matching language code
  // changes and the JSON stays well formed.
  bad_lang.replace(bad_lang.find("\"lang\":\"jpn\""), 12, "\"lang\":\"fra\"");

  struct Case {
    const char* name;
    common::Bytes blob;
    std::string message;  // empty: any error
  };
  // The first four blobs fail as zstd input, and where a message is given it is zstd's own error
  // text. The last three are sound frames made with the right dictionary, so their failure has to
  // come from reading the JSON inside.
  const Case cases[] = {
      {"empty", {}, "Src size is incorrect"},
      {"not zstd", common::to_bytes("{\"headword\":\"x\"}"), "Unknown frame descriptor"},
      {"truncated", truncated, ""},
      {"other dictionary", mismatched, "Dictionary mismatch"},
      {"unknown lang", compress_with_our_dictionary(bad_lang), ""},
      {"not an entry", compress_with_our_dictionary("[1,2,3]"), ""},
      {"trailing text", compress_with_our_dictionary(json + " x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decompress_entry(c.blob);
    ASSERT_FALSE(decoded.ok());
    if (!c.message.empty()) {
      EXPECT_EQ(decoded.error().message(), c.message);
    }
  }
}

TEST(DictBlob, DecodesUpToSixteenMebibytesAndNoMore) {
  wire::ModifiedDictionaryEntry e = entry(1, wire::ModifiedDictionaryEntryLang::Eng, "");
  e.senses.clear();
  // The argument is computed while the headword is still empty, so it is the room left beside the
  // fixed JSON. Each 'a' needs no escaping and adds one byte, which brings the text to exactly
  // kMaxEntrySize.
  e.headword.assign(
      zari::dict::blob::kMaxEntrySize - wire::write_modified_dictionary_entry(e).size(), 'a');
  std::string json = wire::write_modified_dictionary_entry(e);
  ASSERT_EQ(json.size(), zari::dict::blob::kMaxEntrySize);
  for (bool record_size : {true, false}) {
    SCOPED_TRACE(record_size);
    auto exact = decompress_entry(compress_with_our_dictionary(json, record_size));
    ASSERT_TRUE(exact.ok()) << exact.error().chain();
    EXPECT_EQ(exact->headword.size(), e.headword.size());
    // A trailing space is legal JSON whitespace, so the one byte over the limit is the sole reason
    // to refuse. Running with and without a recorded size shows that the limit holds whether or
    // not the header announces the length.
    auto over = decompress_entry(compress_with_our_dictionary(json + " ", record_size));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "Destination buffer is too small");
  }
}

}  // namespace
