// Entry points of the dictionary records: reading and writing are not built yet.
#include "darurored/api/types/dictionary.h"

namespace darurored::api::types {
namespace {

common::Error not_built() {
  return common::Error("dictionary record reading is not built yet");
}

}  // namespace

std::string_view value_text(DictionarySoundAlphabet v) {
  return v == DictionarySoundAlphabet::Ipa ? "ipa" : "phonetic";
}
std::string_view value_text(DictionarySoundGender v) {
  return v == DictionarySoundGender::Male ? "male" : "female";
}
std::string_view value_text(DictionaryInflectionSoundAlphabet v) {
  return v == DictionaryInflectionSoundAlphabet::Ipa ? "ipa" : "phonetic";
}
std::string_view value_text(DictionaryInflectionSoundGender v) {
  return v == DictionaryInflectionSoundGender::Male ? "male" : "female";
}
std::string_view value_text(DictionaryPronunciationDialect) {
  return "AmE";
}
std::string_view value_text(DictionaryInflectionPronunciationDialect) {
  return "AmE";
}
std::string_view value_text(DictionaryInflectionPolarity v) {
  return v == DictionaryInflectionPolarity::Positive ? "positive" : "negative";
}
std::string_view value_text(DictionaryInflectionTone v) {
  return v == DictionaryInflectionTone::Plain ? "plain" : "polite";
}
std::string_view value_text(DictionaryExampleSentenceLang v) {
  return v == DictionaryExampleSentenceLang::Eng ? "eng" : "jpn";
}
std::string_view value_text(ModifiedDictionaryEntryLang v) {
  return v == ModifiedDictionaryEntryLang::Eng ? "eng" : "jpn";
}
std::string_view value_text(DictionaryEntryLang v) {
  return v == DictionaryEntryLang::Eng ? "eng" : "jpn";
}

common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(std::string_view) {
  return not_built();
}
common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(common::ByteView) {
  return not_built();
}
common::Result<DictionaryEntry> read_dictionary_entry(std::string_view) {
  return not_built();
}
common::Result<DictionaryEntry> read_dictionary_entry(common::ByteView) {
  return not_built();
}
common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(common::ByteView) {
  return not_built();
}
common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(std::string_view) {
  return not_built();
}
common::Result<ModifiedDictionaryEntry> open_entry_text(const EncryptedModifiedDictionaryEntry&) {
  return not_built();
}
std::string write_modified_dictionary_entry(const ModifiedDictionaryEntry&) {
  return {};
}
void append_modified_dictionary_entry(std::string&, const ModifiedDictionaryEntry&) {}

}  // namespace darurored::api::types
