// The default review.
#include "zari/models/review.h"

#include "common/clock.h"
#include "common/uuid.h"

namespace zari::models::review {

Review Review::make_default() {
  Review review;
  review.id = common::new_uuid_text();
  // This id is freshly made and belongs to no card yet; a caller reviewing an existing card has to
  // overwrite it.
  review.card_id = common::new_uuid_text();
  review.rating = 3;
  review.reviewed_at = common::clock::now();
  return review;
}

}  // namespace zari::models::review
