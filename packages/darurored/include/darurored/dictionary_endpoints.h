// The dictionary family's page request: one language's modified entries after a checkpoint.
//
// Like every endpoint call it forms its URL from api_url(), sends through the alternate-route send
// rule, blocks the calling thread, never logs, and carries no Authorization header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/dictionary.h"

namespace darurored {

// GET joined "dictionary/{lang}/modifications" with schema_version, since, since_id, after and
// limit in that order (each optional one only when given); a 2xx answer decoded as the page.
common::Result<api::types::EncryptedModifiedDictionaryEntriesPage> get_entry_modifications(
    std::string_view lang, std::int32_t schema_version, std::optional<common::Time> since,
    std::optional<std::string> since_id, std::optional<std::string> after, std::int32_t limit);

}  // namespace darurored
