// The dictionary records of the backend API: entries with their senses, translations, inflections,
// pronunciations, sounds and examples, and the pages of encrypted modified entries.
//
// Every record is a plain value that owns all of its fields; its members stand in the declared
// (alphabetical) order that the wire form uses. Records are read from one complete JSON text by the
// strict one-pass readers below and the stored entry is written back to compact JSON; reading and
// writing keep no state, so any number of calls may run at once on any threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/time.h"
#include "common/uuid.h"

namespace darurored::api::types {

// ---- Sounds ---------------------------------------------------------------------------------

enum class DictionarySoundAlphabet { Ipa, Phonetic };
enum class DictionarySoundGender { Male, Female };
enum class DictionaryInflectionSoundAlphabet { Ipa, Phonetic };
enum class DictionaryInflectionSoundGender { Male, Female };

// One recording of the headword's pronunciation, an MP3 file in the maker's file storage.
struct DictionarySound {
  DictionarySoundAlphabet alphabet = DictionarySoundAlphabet::Ipa;
  DictionarySoundGender gender = DictionarySoundGender::Male;
  common::Uuid id;
  std::string key;  // path inside the file storage, relative to its base address
  std::string mp3_url;
  std::string voice;

  bool operator==(const DictionarySound&) const = default;
};

// One recording of an inflected form's pronunciation; the same shape as DictionarySound.
struct DictionaryInflectionSound {
  DictionaryInflectionSoundAlphabet alphabet = DictionaryInflectionSoundAlphabet::Ipa;
  DictionaryInflectionSoundGender gender = DictionaryInflectionSoundGender::Male;
  common::Uuid id;
  std::string key;
  std::string mp3_url;
  std::string voice;

  bool operator==(const DictionaryInflectionSound&) const = default;
};

// ---- Pronunciations -------------------------------------------------------------------------

enum class DictionaryPronunciationDialect { AmE };
enum class DictionaryInflectionPronunciationDialect { AmE };

// How the headword is pronounced, for one homograph.
struct DictionaryPronunciation {
  std::optional<std::int32_t> accent;
  std::optional<DictionaryPronunciationDialect> dialect;
  std::int32_t homograph = 0;
  common::Uuid id;
  std::optional<std::string> ipa;
  std::optional<std::string> reading;  // kana reading
  std::vector<DictionarySound> sounds;

  bool operator==(const DictionaryPronunciation&) const = default;
};

// How one inflected form is pronounced; its homograph is the enclosing inflection's.
struct DictionaryInflectionPronunciation {
  std::optional<std::int32_t> accent;
  std::optional<DictionaryInflectionPronunciationDialect> dialect;
  common::Uuid id;
  std::optional<std::string> ipa;
  std::optional<std::string> reading;
  std::vector<DictionaryInflectionSound> sounds;

  bool operator==(const DictionaryInflectionPronunciation&) const = default;
};

// ---- Inflections ----------------------------------------------------------------------------

enum class DictionaryInflectionPolarity { Positive, Negative };
enum class DictionaryInflectionTone { Plain, Polite };

// The names of a grammatical form; a name that is none is left out when written.
struct DictionaryInflectionFormTranslations {
  std::optional<std::string> eng;
  std::optional<std::string> jpn;

  bool operator==(const DictionaryInflectionFormTranslations&) const = default;
};

// One inflected form of the headword.
struct DictionaryInflection {
  std::string form;  // key of the grammatical form
  std::int32_t form_sequence = 0;
  DictionaryInflectionFormTranslations form_translations;
  std::int32_t homograph = 0;
  common::Uuid id;
  std::optional<DictionaryInflectionPolarity> polarity;
  std::string pos;
  std::vector<DictionaryInflectionPronunciation> pronunciations;
  std::string text;
  std::optional<DictionaryInflectionTone> tone;

  bool operator==(const DictionaryInflection&) const = default;
};

// ---- Examples -------------------------------------------------------------------------------

enum class DictionaryExampleSentenceLang { Eng, Jpn };

struct DictionaryExampleSentence {
  common::Uuid id;
  DictionaryExampleSentenceLang lang = DictionaryExampleSentenceLang::Eng;
  std::string text;

  bool operator==(const DictionaryExampleSentence&) const = default;
};

// A group of example sentences illustrating one sense, in order.
struct DictionaryExample {
  common::Uuid id;
  std::vector<DictionaryExampleSentence> sentences;

  bool operator==(const DictionaryExample&) const = default;
};

// ---- Senses and translations ----------------------------------------------------------------

// Part-of-speech labels by language; a label that is none is left out when written.
struct DictionarySensePosTranslations {
  std::optional<std::string> eng;
  std::optional<std::string> jpn;

  bool operator==(const DictionarySensePosTranslations&) const = default;
};

struct DictionaryTranslationsValueGlossesItem {
  common::Uuid id;
  std::vector<std::string> readings;  // empty when absent; left out when written empty
  std::string text;

  bool operator==(const DictionaryTranslationsValueGlossesItem&) const = default;
};

struct DictionaryTranslationsValueQualifier {
  common::Uuid id;
  std::string text;

  bool operator==(const DictionaryTranslationsValueQualifier&) const = default;
};

// One translation: its glosses in order and an optional qualifying note.
struct DictionaryTranslationsValue {
  std::vector<DictionaryTranslationsValueGlossesItem> glosses;
  std::optional<DictionaryTranslationsValueQualifier> qualifier;

  bool operator==(const DictionaryTranslationsValue&) const = default;
};

// Translations by language name ("eng", "jpn"; any name is accepted). One value per name, the last
// one read winning; held sorted, so equal maps are written alike.
using DictionaryTranslations = std::map<std::string, DictionaryTranslationsValue>;

// One sense of an entry.
struct DictionarySense {
  std::string definition;
  std::vector<DictionaryExample> examples;
  std::int32_t homograph = 0;
  common::Uuid id;
  std::string pos;  // part-of-speech code
  DictionarySensePosTranslations pos_translations;
  DictionaryTranslations translations;

  bool operator==(const DictionarySense&) const = default;
};

// ---- Entries --------------------------------------------------------------------------------

enum class ModifiedDictionaryEntryLang { Eng, Jpn };
enum class DictionaryEntryLang { Eng, Jpn };

// An entry as the entry sync receives it and as the dictionary stores it in an entry blob.
struct ModifiedDictionaryEntry {
  std::optional<common::Time> deleted_at;
  std::optional<std::int32_t> frequency_rank;
  std::string headword;
  common::Uuid id;
  std::vector<DictionaryInflection> inflections;
  ModifiedDictionaryEntryLang lang = ModifiedDictionaryEntryLang::Eng;
  std::vector<DictionaryPronunciation> pronunciations;
  std::vector<DictionarySense> senses;
  common::Time updated_at{};

  // A deep copy: nothing is shared with this entry.
  ModifiedDictionaryEntry clone() const { return *this; }

  bool operator==(const ModifiedDictionaryEntry&) const = default;
};

// An entry as the card and feedback-report records carry it; only read.
struct DictionaryEntry {
  std::string headword;
  common::Uuid id;
  std::vector<DictionaryInflection> inflections;
  DictionaryEntryLang lang = DictionaryEntryLang::Eng;
  std::vector<DictionaryPronunciation> pronunciations;
  std::vector<DictionarySense> senses;
  common::Time updated_at{};

  bool operator==(const DictionaryEntry&) const = default;
};

// ---- Pages of encrypted modified entries ----------------------------------------------------

// One entry text of a page: base64 of a payload-cipher frame of one ModifiedDictionaryEntry's JSON.
// Its JSON form is the string alone.
struct EncryptedModifiedDictionaryEntry {
  std::string text;

  bool operator==(const EncryptedModifiedDictionaryEntry&) const = default;
};

// The newest whole-dictionary artifact the server offers.
struct ModifiedDictionaryEntriesMetadataArtifact {
  common::Uuid id;
  common::Time updated_at{};

  bool operator==(const ModifiedDictionaryEntriesMetadataArtifact&) const = default;
};

struct ModifiedDictionaryEntriesMetadata {
  std::optional<std::string> after;  // cursor of the next page; none on the last page
  std::optional<ModifiedDictionaryEntriesMetadataArtifact> artifact;
  std::optional<std::string> before;
  std::int32_t limit = 0;
  std::optional<std::int64_t> remaining;  // how many modified entries the client is behind

  bool operator==(const ModifiedDictionaryEntriesMetadata&) const = default;
};

// One page of the per-language modifications request.
struct EncryptedModifiedDictionaryEntriesPage {
  std::vector<EncryptedModifiedDictionaryEntry> entries;  // in the order they are applied
  ModifiedDictionaryEntriesMetadata metadata;

  bool operator==(const EncryptedModifiedDictionaryEntriesPage&) const = default;
};

// ---- Enumeration texts ----------------------------------------------------------------------

// The wire text of each enumeration value ("ipa", "male", "AmE", "plain", "eng", ...).
std::string_view value_text(DictionarySoundAlphabet value);
std::string_view value_text(DictionarySoundGender value);
std::string_view value_text(DictionaryInflectionSoundAlphabet value);
std::string_view value_text(DictionaryInflectionSoundGender value);
std::string_view value_text(DictionaryPronunciationDialect value);
std::string_view value_text(DictionaryInflectionPronunciationDialect value);
std::string_view value_text(DictionaryInflectionPolarity value);
std::string_view value_text(DictionaryInflectionTone value);
std::string_view value_text(DictionaryExampleSentenceLang value);
std::string_view value_text(ModifiedDictionaryEntryLang value);
std::string_view value_text(DictionaryEntryLang value);

// The text the entry views show for a gender, dialect, polarity or tone: its wire text.
inline std::string_view display_text(DictionarySoundGender value) {
  return value_text(value);
}
inline std::string_view display_text(DictionaryInflectionSoundGender value) {
  return value_text(value);
}
inline std::string_view display_text(DictionaryPronunciationDialect value) {
  return value_text(value);
}
inline std::string_view display_text(DictionaryInflectionPronunciationDialect value) {
  return value_text(value);
}
inline std::string_view display_text(DictionaryInflectionPolarity value) {
  return value_text(value);
}
inline std::string_view display_text(DictionaryInflectionTone value) {
  return value_text(value);
}

// ---- Reading and writing --------------------------------------------------------------------

// Reads one complete JSON text holding a ModifiedDictionaryEntry (a decrypted entry text or a
// decompressed entry blob). Fails with the first rule broken, followed by " at line L column C".
common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(std::string_view json);
common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(common::ByteView json);

// Reads one complete JSON text holding a DictionaryEntry (the "entry" member of an API record).
common::Result<DictionaryEntry> read_dictionary_entry(std::string_view json);
common::Result<DictionaryEntry> read_dictionary_entry(common::ByteView json);

// Reads the whole body of a modifications response. Entry texts are kept opaque.
common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(common::ByteView body);
common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(std::string_view body);

// Opens one entry text: strict padded base64, then the payload cipher under the built-in key,
// then UTF-8 JSON of a ModifiedDictionaryEntry.
common::Result<ModifiedDictionaryEntry> open_entry_text(
    const EncryptedModifiedDictionaryEntry& entry);

// The compact JSON of a stored entry blob (before compression): every member in declared order.
std::string write_modified_dictionary_entry(const ModifiedDictionaryEntry& entry);
// Appends the same JSON to `out`.
void append_modified_dictionary_entry(std::string& out, const ModifiedDictionaryEntry& entry);

}  // namespace darurored::api::types
