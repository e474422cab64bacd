// One usage event waiting in `event_spool` for upload. A plain value; any thread may use it.
#pragma once

#include <cstdint>
#include <string>

#include "common/time.h"

namespace zari::models::spooled_event {

// Fields in column order; `id` is assigned by the table and only grows, `props` is the text of a
// JSON object.
struct SpooledEvent {
  std::int32_t id = 0;
  std::string name;
  common::Time occurred_at;
  std::string props = "{}";

  bool operator==(const SpooledEvent&) const = default;
};

}  // namespace zari::models::spooled_event
