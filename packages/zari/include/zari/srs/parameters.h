// The user's trained FSRS parameters as the backend sends them and as they are kept in the local
// settings under "fsrs_parameters:" and the user id. Plain values and free functions; any thread
// may use them. The pool read never fails: anything missing or unreadable means "use defaults".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/pool.h"
#include "zari/models/account.h"

namespace zari::srs::parameters {

using Json = nlohmann::ordered_json;

struct TrainedParameters {
  std::vector<float> params;  // as received, whatever its length
  common::Time trained_at;
  std::uint64_t review_count = 0;

  bool operator==(const TrainedParameters&) const = default;
};

// "fsrs_parameters:" followed by the user id.
std::string parameters_key(std::string_view user_id);

// {"params": [shortest float texts], "trained_at": RFC 3339 UTC, "review_count": n}.
Json to_json(const TrainedParameters& parameters);
// The object with all three keys (others ignored) or the array of the three values in order.
common::Result<TrainedParameters> from_json(const Json& value);
// The compact text stored in settings, and its reading.
std::string to_text(const TrainedParameters& parameters);
common::Result<TrainedParameters> from_text(std::string_view text);

// The current user's stored parameters; none for a guest, without an entry, or when anything
// fails or the entry does not read. Never fails, never logs.
std::optional<TrainedParameters> stored_parameters(const sqlite::DbPool& pool);

// Fetches the account's trained parameters from the backend and replaces the stored entry with
// them, or removes it when the backend has none. A failed request leaves the entry as it was.
common::Status pull(const sqlite::DbPool& pool, const models::account::Account& account);

}  // namespace zari::srs::parameters
