// Whether a local row can be sent at all: its ids must be UUID text, since the request records
// would otherwise carry the nil UUID and write over another row on the server. Private to the
// sync workers.
#pragma once

#include "common/uuid.h"
#include "zari/models/card.h"
#include "zari/models/review.h"

namespace zari::flash {

inline bool has_uuid_ids(const models::card::Card& card) {
  return common::Uuid::parse(card.id).has_value() && common::Uuid::parse(card.entry_id).has_value();
}

inline bool has_uuid_ids(const models::review::Review& review) {
  return common::Uuid::parse(review.id).has_value() &&
         common::Uuid::parse(review.card_id).has_value();
}

}  // namespace zari::flash
