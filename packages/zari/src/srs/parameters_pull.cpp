// The pull of the trained scheduler parameters: one request, then one write or one delete.
//
// Invariant: nothing local changes unless the whole answer was received and decoded.
#include "darurored/endpoints.h"
#include "zari/settings.h"
#include "zari/srs/parameters.h"

namespace zari::srs::parameters {

common::Status pull(const sqlite::DbPool& pool, const models::account::Account& account) {
  NEMLO_TRY_ASSIGN(darurored::api::types::FsrsParameters answer,
                   darurored::get_fsrs_parameters(account.token));
  const std::string key = parameters_key(account.user_id);
  if (!answer.parameters) return settings::remove(pool, key);
  TrainedParameters trained;
  trained.params.reserve(answer.parameters->params.size());
  for (double value : answer.parameters->params)
    trained.params.push_back(static_cast<float>(value));
  trained.trained_at = answer.parameters->trained_at;
  trained.review_count = answer.parameters->review_count < 0
                             ? 0
                             : static_cast<std::uint64_t>(answer.parameters->review_count);
  return settings::set(pool, key, to_text(trained));
}

}  // namespace zari::srs::parameters
