// The wire declarations of the dictionary records: each record's name and fields in declared order
// with their presence, each enumeration's value texts, and the string form of an entry text.
//
// Include this to read a dictionary record from inside another wire read, for example
// wire::Codec<DictionaryEntry> as the codec of a member; whole texts go through dictionary.h.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "darurored/api/types/dictionary.h"
#include "darurored/wire/codec.h"

namespace darurored::wire {

namespace types = darurored::api::types;

// ---- Enumerations ----------------------------------------------------------------------------

template <>
struct EnumTexts<types::DictionarySoundAlphabet> {
  // Text and enumerator are tied by position alone: Ipa has value 0 and "ipa" stands at index 0,
  // Phonetic has value 1 and "phonetic" stands at index 1. Reordering the enum without this array,
  // or the reverse, still compiles and swaps the meaning of the two texts on the wire.
  static constexpr std::array<std::string_view, 2> kTexts{"ipa", "phonetic"};
};
template <>
struct EnumTexts<types::DictionaryInflectionSoundAlphabet> {
  static constexpr std::array<std::string_view, 2> kTexts{"ipa", "phonetic"};
};
template <>
struct EnumTexts<types::DictionarySoundGender> {
  // The array size is written out by hand. One text too many fails to compile, but a size larger
  // than the list leaves an empty string_view at the end, so a new enumerator needs both its text
  // and the new count.
  static constexpr std::array<std::string_view, 2> kTexts{"male", "female"};
};
template <>
struct EnumTexts<types::DictionaryInflectionSoundGender> {
  static constexpr std::array<std::string_view, 2> kTexts{"male", "female"};
};
template <>
struct EnumTexts<types::DictionaryPronunciationDialect> {
  // The capitals are part of the wire text, unlike the lower-case texts of the other enumerations
  // here. With a single enumerator the array has one element at index 0.
  static constexpr std::array<std::string_view, 1> kTexts{"AmE"};
};
template <>
struct EnumTexts<types::DictionaryInflectionPronunciationDialect> {
  static constexpr std::array<std::string_view, 1> kTexts{"AmE"};
};
template <>
struct EnumTexts<types::DictionaryInflectionPolarity> {
  // There is no text for an unknown polarity: the inflection holds it as an optional, so having
  // none is expressed by the field and not by a third value. The same holds for the tone below.
  static constexpr std::array<std::string_view, 2> kTexts{"positive", "negative"};
};
template <>
struct EnumTexts<types::DictionaryInflectionTone> {
  static constexpr std::array<std::string_view, 2> kTexts{"plain", "polite"};
};
template <>
struct EnumTexts<types::DictionaryExampleSentenceLang> {
  // This enumeration and the two entry languages below have equal texts but are separate types,
  // and a specialisation serves just the type it names. A further language therefore has to be
  // added to all three enums and their arrays, in the same position in each pair.
  static constexpr std::array<std::string_view, 2> kTexts{"eng", "jpn"};
};
template <>
struct EnumTexts<types::ModifiedDictionaryEntryLang> {
  static constexpr std::array<std::string_view, 2> kTexts{"eng", "jpn"};
};
template <>
struct EnumTexts<types::DictionaryEntryLang> {
  static constexpr std::array<std::string_view, 2> kTexts{"eng", "jpn"};
};

// ---- Sounds and pronunciations ---------------------------------------------------------------

// The two sound records share one shape.
template <class R>
struct SoundFields {
  // R is the record itself, so the member pointers are resolved against each sound type when its
  // traits are instantiated. Renaming or removing a member in just one of the two records breaks
  // the build here. The wire key is a separate string and does not follow a rename of the member.
  static constexpr auto kFields = std::tuple{
      field<&R::alphabet>("alphabet"), field<&R::gender>("gender"),   field<&R::id>("id"),
      field<&R::key>("key"),           field<&R::mp3_url>("mp3_url"), field<&R::voice>("voice")};
};

template <>
struct RecordTraits<types::DictionarySound> : SoundFields<types::DictionarySound> {
  // The shared base supplies kFields but no name, so each derived specialisation adds its own and
  // the two sound records stay distinguishable.
  static constexpr std::string_view kName = "DictionarySound";
};

template <>
struct RecordTraits<types::DictionaryInflectionSound>
    : SoundFields<types::DictionaryInflectionSound> {
  static constexpr std::string_view kName = "DictionaryInflectionSound";
};

template <>
struct RecordTraits<types::DictionaryPronunciation> {
  using R = types::DictionaryPronunciation;
  static constexpr std::string_view kName = "DictionaryPronunciation";
  // The four members marked Optional are the std::optional ones of the struct; keep mark and
  // member type in step. The sounds list carries no mark, so a pronunciation without recordings is
  // represented by an empty list and not by a missing one.
  static constexpr auto kFields = std::tuple{field<&R::accent, Presence::Optional>("accent"),
                                             field<&R::dialect, Presence::Optional>("dialect"),
                                             field<&R::homograph>("homograph"),
                                             field<&R::id>("id"),
                                             field<&R::ipa, Presence::Optional>("ipa"),
                                             field<&R::reading, Presence::Optional>("reading"),
                                             field<&R::sounds>("sounds")};
};

template <>
struct RecordTraits<types::DictionaryInflectionPronunciation> {
  using R = types::DictionaryInflectionPronunciation;
  static constexpr std::string_view kName = "DictionaryInflectionPronunciation";
  // This cannot share a field list with DictionaryPronunciation as the sound records do: there is
  // no homograph member here, because the enclosing inflection carries that number.
  static constexpr auto kFields = std::tuple{field<&R::accent, Presence::Optional>("accent"),
                                             field<&R::dialect, Presence::Optional>("dialect"),
                                             field<&R::id>("id"),
                                             field<&R::ipa, Presence::Optional>("ipa"),
                                             field<&R::reading, Presence::Optional>("reading"),
                                             field<&R::sounds>("sounds")};
};

// ---- Inflections -----------------------------------------------------------------------------

// Both label records hold two optional names that are left out when none, and their array form
// may end early.
template <class R>
struct LabelFields {
  // Defaulted, unlike Optional, lets a none label vanish from the written text: eng "noun" with no
  // jpn gives {"eng":"noun"}, and two none labels give {}. The order matters too, as eng comes
  // first in the array form and an array that ends after one element leaves jpn none.
  static constexpr auto kFields = std::tuple{field<&R::eng, Presence::Defaulted>("eng"),
                                             field<&R::jpn, Presence::Defaulted>("jpn")};
};

template <>
struct RecordTraits<types::DictionaryInflectionFormTranslations>
    : LabelFields<types::DictionaryInflectionFormTranslations> {
  static constexpr std::string_view kName = "DictionaryInflectionFormTranslations";
};

template <>
struct RecordTraits<types::DictionaryInflection> {
  using R = types::DictionaryInflection;
  static constexpr std::string_view kName = "DictionaryInflection";
  // The form_translations field is unmarked although both labels inside it may be none. The nested
  // record itself is expected, and an empty object is enough to satisfy it.
  static constexpr auto kFields = std::tuple{field<&R::form>("form"),
                                             field<&R::form_sequence>("form_sequence"),
                                             field<&R::form_translations>("form_translations"),
                                             field<&R::homograph>("homograph"),
                                             field<&R::id>("id"),
                                             field<&R::polarity, Presence::Optional>("polarity"),
                                             field<&R::pos>("pos"),
                                             field<&R::pronunciations>("pronunciations"),
                                             field<&R::text>("text"),
                                             field<&R::tone, Presence::Optional>("tone")};
};

// ---- Examples --------------------------------------------------------------------------------

template <>
struct RecordTraits<types::DictionaryExampleSentence> {
  using R = types::DictionaryExampleSentence;
  static constexpr std::string_view kName = "DictionaryExampleSentence";
  static constexpr auto kFields =
      std::tuple{field<&R::id>("id"), field<&R::lang>("lang"), field<&R::text>("text")};
};

template <>
struct RecordTraits<types::DictionaryExample> {
  using R = types::DictionaryExample;
  static constexpr std::string_view kName = "DictionaryExample";
  // Sentences are held in a vector, so their order within the example is kept and takes part in
  // the equality comparison.
  static constexpr auto kFields =
      std::tuple{field<&R::id>("id"), field<&R::sentences>("sentences")};
};

// ---- Senses and translations -----------------------------------------------------------------

template <>
struct RecordTraits<types::DictionarySensePosTranslations>
    : LabelFields<types::DictionarySensePosTranslations> {
  static constexpr std::string_view kName = "DictionarySensePosTranslations";
};

template <>
struct RecordTraits<types::DictionaryTranslationsValueGlossesItem> {
  using R = types::DictionaryTranslationsValueGlossesItem;
  static constexpr std::string_view kName = "DictionaryTranslationsValueGlossesItem";
  // Absent readings and an explicit empty list both become an empty vector, which is then left out
  // when written. Two different input texts can thus yield the same output, which is why the round
  // trip in the fuzz target compares records and rewritten text, never the written text with the
  // original input.
  static constexpr auto kFields =
      std::tuple{field<&R::id>("id"), field<&R::readings, Presence::Defaulted>("readings"),
                 field<&R::text>("text")};
};

template <>
struct RecordTraits<types::DictionaryTranslationsValueQualifier> {
  using R = types::DictionaryTranslationsValueQualifier;
  static constexpr std::string_view kName = "DictionaryTranslationsValueQualifier";
  static constexpr auto kFields = std::tuple{field<&R::id>("id"), field<&R::text>("text")};
};

template <>
struct RecordTraits<types::DictionaryTranslationsValue> {
  using R = types::DictionaryTranslationsValue;
  static constexpr std::string_view kName = "DictionaryTranslationsValue";
  // The qualifier is a whole record held in an optional, so its id and text are present together
  // or not at all. The glosses field is unmarked and may hold an empty list.
  static constexpr auto kFields = std::tuple{field<&R::glosses>("glosses"),
                                             field<&R::qualifier, Presence::Optional>("qualifier")};
};

template <>
struct RecordTraits<types::DictionarySense> {
  using R = types::DictionarySense;
  static constexpr std::string_view kName = "DictionarySense";
  // The two translation fields differ in kind. pos_translations is a record with the fixed keys
  // eng and jpn, while translations is a std::map whose keys are data, so it has no RecordTraits
  // and a new language name needs no change here. The map's sorted order makes the written text
  // independent of the order in which names were read.
  static constexpr auto kFields = std::tuple{field<&R::definition>("definition"),
                                             field<&R::examples>("examples"),
                                             field<&R::homograph>("homograph"),
                                             field<&R::id>("id"),
                                             field<&R::pos>("pos"),
                                             field<&R::pos_translations>("pos_translations"),
                                             field<&R::translations>("translations")};
};

// ---- Entries ---------------------------------------------------------------------------------

template <>
struct RecordTraits<types::ModifiedDictionaryEntry> {
  using R = types::ModifiedDictionaryEntry;
  static constexpr std::string_view kName = "ModifiedDictionaryEntry";
  // This list and the struct must be extended together, in the same alphabetical place. A member
  // missing from this list would keep its initial value on both reads of the fuzz target's round
  // trip, so the equality check there would still pass and would not reveal the omission.
  static constexpr auto kFields =
      std::tuple{field<&R::deleted_at, Presence::Optional>("deleted_at"),
                 field<&R::frequency_rank, Presence::Optional>("frequency_rank"),
                 field<&R::headword>("headword"),
                 field<&R::id>("id"),
                 field<&R::inflections>("inflections"),
                 field<&R::lang>("lang"),
                 field<&R::pronunciations>("pronunciations"),
                 field<&R::senses>("senses"),
                 field<&R::updated_at>("updated_at")};
};

template <>
struct RecordTraits<types::DictionaryEntry> {
  using R = types::DictionaryEntry;
  static constexpr std::string_view kName = "DictionaryEntry";
  // This is the entry list above without deleted_at and frequency_rank. The nested record types
  // are the same, so a change to the inflection, pronunciation or sense fields affects both kinds
  // of entry, while a change to a top-level field has to be made in each list.
  static constexpr auto kFields = std::tuple{field<&R::headword>("headword"),
                                             field<&R::id>("id"),
                                             field<&R::inflections>("inflections"),
                                             field<&R::lang>("lang"),
                                             field<&R::pronunciations>("pronunciations"),
                                             field<&R::senses>("senses"),
                                             field<&R::updated_at>("updated_at")};
};

// ---- Pages -----------------------------------------------------------------------------------

// An entry text is read as the bare string, kept opaque.
template <>
struct Codec<types::EncryptedModifiedDictionaryEntry> {
  // The string codec writes straight into slot.text and its result is returned unchanged, so
  // whatever it accepts or refuses for a plain string applies here. For an element "QUJD" the text
  // stays those four characters; base64 decoding and decryption belong to open_entry_text.
  static bool scalar(Reader& reader, types::EncryptedModifiedDictionaryEntry& slot, Scalar& value) {
    return Codec<std::string>::scalar(reader, slot.text, value);
  }
  // An array or object in place of the string is also left to the string codec, so an entry text
  // is treated exactly like a plain string member. This specialisation has reading functions and
  // no writing one, as pages are received and not produced.
  static bool open(Reader& reader, types::EncryptedModifiedDictionaryEntry& slot,
                   Container container) {
    return Codec<std::string>::open(reader, slot.text, container);
  }
};

template <>
struct RecordTraits<types::ModifiedDictionaryEntriesMetadataArtifact> {
  using R = types::ModifiedDictionaryEntriesMetadataArtifact;
  static constexpr std::string_view kName = "ModifiedDictionaryEntriesMetadataArtifact";
  static constexpr auto kFields =
      std::tuple{field<&R::id>("id"), field<&R::updated_at>("updated_at")};
};

template <>
struct RecordTraits<types::ModifiedDictionaryEntriesMetadata> {
  using R = types::ModifiedDictionaryEntriesMetadata;
  static constexpr std::string_view kName = "ModifiedDictionaryEntriesMetadata";
  // The cursors are optional because a page at either end of the list has no neighbour there. The
  // limit is a plain 32-bit number without a mark, while remaining is an optional 64-bit one, so
  // none stays distinct from a count of zero.
  static constexpr auto kFields =
      std::tuple{field<&R::after, Presence::Optional>("after"),
                 field<&R::artifact, Presence::Optional>("artifact"),
                 field<&R::before, Presence::Optional>("before"), field<&R::limit>("limit"),
                 field<&R::remaining, Presence::Optional>("remaining")};
};

template <>
struct RecordTraits<types::EncryptedModifiedDictionaryEntriesPage> {
  using R = types::EncryptedModifiedDictionaryEntriesPage;
  static constexpr std::string_view kName = "EncryptedModifiedDictionaryEntriesPage";
  // The entries go through the string Codec above and the metadata through its RecordTraits.
  // Reading a page therefore does not open its entries, and a damaged entry text shows up later,
  // when that one entry is opened.
  static constexpr auto kFields =
      std::tuple{field<&R::entries>("entries"), field<&R::metadata>("metadata")};
};

}  // namespace darurored::wire
