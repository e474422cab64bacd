// The enabled-dictionary view and its JSON form. Invariant: every key is always written, absent
// times as null.
#include "zari/models/dictionary.h"

#include <limits>

namespace zari::models::dictionary {

// Builds the dictionary view from a stored row and up to two language records, and writes that
// view as JSON. make() joins the two language codes into a key and turns each language's
// microsecond count into an optional time, which to_json() later formats. Equal codes collapse
// into one, so "jpn" with "jpn" gives "jpn", while "eng" with "jpn" gives "eng-jpn"; the order of
// the codes matters.
std::string dictionary_key(const std::string& lang_alpha, const std::string& lang_beta) {
  return lang_alpha == lang_beta ? lang_alpha : lang_alpha + "-" + lang_beta;
}

std::optional<common::Time> checkpoint_time(const language::Language* language) {
  // make() hands both pointers on unchecked, so the null test must come before the dereference.
  if (language == nullptr || !language->synced_at) return std::nullopt;
  // Times are held in nanoseconds: a microsecond count beyond this range has no time.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  std::int64_t micros = *language->synced_at;
  // Both ends are compared directly, as negating the smallest 64-bit value would overflow. kLimit
  // is 9223372036854775, the largest count that still fits after multiplying by 1000.
  if (micros > kLimit || micros < -kLimit) return std::nullopt;
  return common::from_unix_micros(micros);
}

ZariDictionary ZariDictionary::make(const Dictionary& row, const language::Language* alpha,
                                    const language::Language* beta) {
  return ZariDictionary{row.id,
                        dictionary_key(row.lang_alpha, row.lang_beta),
                        row.lang_alpha,
                        row.lang_beta,
                        checkpoint_time(alpha),
                        checkpoint_time(beta)};
}

void to_json(nlohmann::ordered_json& json, const ZariDictionary& dictionary) {
  auto time = [](const std::optional<common::Time>& value) -> nlohmann::ordered_json {
    // The declared return type lets a null and a string leave the same lambda as JSON.
    if (!value) return nullptr;
    return common::format_rfc3339(*value);
  };
  json = nlohmann::ordered_json{{"id", dictionary.id},
                                {"key", dictionary.key},
                                {"lang_alpha", dictionary.lang_alpha},
                                {"lang_beta", dictionary.lang_beta},
                                {"lang_alpha_synced_at", time(dictionary.lang_alpha_synced_at)},
                                {"lang_beta_synced_at", time(dictionary.lang_beta_synced_at)}};
}

}  // namespace zari::models::dictionary
