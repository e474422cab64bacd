// Entry points of the dictionary records: whole-text readers, the stored-entry writer, the opening
// of an entry text and the enumeration texts, all over the wire codecs of dictionary_codec.h.
#include "darurored/api/types/dictionary.h"

#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "darurored/api/types/dictionary_codec.h"

namespace darurored::api::types {

// Turns dictionary JSON text into records and a stored entry back into text, with the parsing and
// formatting itself left to the wire templates. Readers come as pairs, one taking text and one
// taking bytes, and both end in the same wire::read_text instantiation. Reading an encrypted page
// calls no cipher code: open_entry_text is a separate step that a caller runs on one entry, and it
// finishes in the ordinary modified-entry reader.
std::string_view value_text(DictionarySoundAlphabet v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionarySoundGender v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryInflectionSoundAlphabet v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryInflectionSoundGender v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryPronunciationDialect v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryInflectionPronunciationDialect v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryInflectionPolarity v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryInflectionTone v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryExampleSentenceLang v) {
  return wire::enum_text(v);
}
std::string_view value_text(ModifiedDictionaryEntryLang v) {
  return wire::enum_text(v);
}
std::string_view value_text(DictionaryEntryLang v) {
  return wire::enum_text(v);
}

common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(std::string_view json) {
  return wire::read_text<ModifiedDictionaryEntry>(json);
}
// as_text presents the bytes as text, so both overloads accept and reject the same input.
common::Result<ModifiedDictionaryEntry> read_modified_dictionary_entry(common::ByteView json) {
  return wire::read_text<ModifiedDictionaryEntry>(common::as_text(json));
}

common::Result<DictionaryEntry> read_dictionary_entry(std::string_view json) {
  return wire::read_text<DictionaryEntry>(json);
}
common::Result<DictionaryEntry> read_dictionary_entry(common::ByteView json) {
  return wire::read_text<DictionaryEntry>(common::as_text(json));
}

common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(common::ByteView body) {
  return wire::read_text<EncryptedModifiedDictionaryEntriesPage>(common::as_text(body));
}
common::Result<EncryptedModifiedDictionaryEntriesPage>
read_encrypted_modified_dictionary_entries_page(std::string_view body) {
  return wire::read_text<EncryptedModifiedDictionaryEntriesPage>(body);
}

// Decoding, decrypting and parsing run in that order, each on the result of the step before, and
// the first failure ends the call. The added context tells a base64 failure from a decryption
// failure; a parse failure is returned as the reader made it.
common::Result<ModifiedDictionaryEntry> open_entry_text(
    const EncryptedModifiedDictionaryEntry& entry) {
  auto frame = common::base64::decode(entry.text);
  if (!frame) return std::move(frame).error().context("entry text is not valid base64");
  auto plaintext = cipher_utils::decrypt(*frame);
  if (!plaintext) return std::move(plaintext).error().context("entry text does not decrypt");
  // The JSON reader also rejects any byte sequence that is not UTF-8.
  return read_modified_dictionary_entry(common::ByteView(*plaintext));
}

std::string write_modified_dictionary_entry(const ModifiedDictionaryEntry& entry) {
  std::string out;
  append_modified_dictionary_entry(out, entry);
  return out;
}

// Writes onto the end of the caller's string without clearing it, so entries can be collected in
// one buffer. The writer above is this call on an empty string.
void append_modified_dictionary_entry(std::string& out, const ModifiedDictionaryEntry& entry) {
  wire::write_value(out, entry);
}

}  // namespace darurored::api::types
