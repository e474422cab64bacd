// Enabled dictionaries: the list of language pairs the interface offers (user.db's
// `dictionaries`), each shown with the sync checkpoints of its languages from dict.languages.
// Enabling and disabling change only that list; language codes are stored as given.
//
// Thread-safety: the functions taking the pool hold one pooled connection for their duration.
#pragma once

#include <string_view>
#include <vector>

#include "common/error.h"
#include "sqlite/connection.h"
#include "sqlite/pool.h"
#include "zari/models/dictionary.h"
#include "zari/queries/dictionaries.h"

namespace zari::dict {

inline constexpr const char* kLastDictionaryError = queries::dictionaries::kLastDictionary;

// Every enabled pair, in table order.
common::Result<std::vector<models::dictionary::ZariDictionary>> list_dictionaries(
    const sqlite::DbPool& pool);

// The enabled pair; "Record not found" when it is not enabled.
common::Result<models::dictionary::ZariDictionary> get_dictionary(const sqlite::DbPool& pool,
                                                                  std::string_view lang_alpha,
                                                                  std::string_view lang_beta);

// Enables the pair when it is not yet enabled; returns it either way.
common::Result<models::dictionary::ZariDictionary> enable_dictionary(const sqlite::DbPool& pool,
                                                                     std::string_view lang_alpha,
                                                                     std::string_view lang_beta);

// Disables the pair unless no other pair would stay enabled (kLastDictionaryError). A pair that
// is not enabled is no error while another pair is.
common::Status disable_dictionary(const sqlite::DbPool& pool, std::string_view lang_alpha,
                                  std::string_view lang_beta);

// The views of `rows`, in order, with one query for all their languages' checkpoints.
common::Result<std::vector<models::dictionary::ZariDictionary>> enhance_dictionaries(
    sqlite::Connection& connection, const std::vector<models::dictionary::Dictionary>& rows);

}  // namespace zari::dict
