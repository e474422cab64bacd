// One row of `reviews`: a graded answer to a card. A plain value; any thread may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/time.h"

namespace zari::models::review {

// Fields in column order. A null `synced_at` marks a review still to push, a null `user_id` a
// review made before sign-in.
struct Review {
  std::string id;
  std::string card_id;
  std::int32_t rating = 3;
  common::Time reviewed_at;
  std::optional<common::Time> synced_at;
  std::optional<std::int32_t> duration_ms;
  std::optional<std::string> mode;
  std::optional<std::string> user_id;

  // Fresh UUIDs for `id` and the placeholder `card_id`, rating 3, reviewed now, the rest empty.
  static Review make_default();

  bool operator==(const Review&) const = default;
};

}  // namespace zari::models::review
