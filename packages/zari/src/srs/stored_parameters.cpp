// Reading the current user's trained parameters from the local settings.
//
// Invariant: every failure on the way (account read, settings read, decoding) reads as "none", so
// that grading and the queue fall back to the defaults.
#include "zari/account.h"
#include "zari/settings.h"
#include "zari/srs/parameters.h"

namespace zari::srs::parameters {

std::optional<TrainedParameters> stored_parameters(const sqlite::DbPool& pool) {
  auto user_id = account::current_user_id(pool);
  if (!user_id.ok() || !user_id->has_value()) return std::nullopt;
  auto text = settings::get(pool, parameters_key(**user_id));
  if (!text.ok() || !text->has_value()) return std::nullopt;
  auto parameters = from_text(**text);
  if (!parameters.ok()) return std::nullopt;
  return std::move(parameters).value();
}

}  // namespace zari::srs::parameters
