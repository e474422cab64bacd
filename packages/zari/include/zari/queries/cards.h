// Every statement on `cards` (C1 to C18) and the card operations made of several statements: the
// grading transaction with its review, guest adoption, and the card listing.
//
// Each function runs on the connection its caller holds and takes no other; an update is followed
// by a re-read of the card on the same connection, which is the result. Thread-safety: as the
// connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"
#include "sqlite/pagination.h"
#include "zari/models/card.h"
#include "zari/models/review.h"

namespace zari::queries::cards {

using models::card::Card;
using models::card::CardStatus;
using models::card::ZariCard;
using sqlite::pagination::Page;

// Whose rows a statement may touch: a user id, or none for the guest (rows with a NULL user_id).
using Owner = std::optional<std::string>;

// The 18 columns in table order, by position.
common::Result<Card> read_card(const sqlite::Row& row);
// The 18 columns found by name; other columns of the row are not read.
common::Result<Card> read_card_by_name(const sqlite::Row& row);

// C1: the card with this id, or "Record not found".
common::Result<Card> card_by_id(sqlite::Connection& connection, std::string_view id);
// C2: the re-read after an update, or "Record not found".
common::Result<Card> reread_card(sqlite::Connection& connection, std::string_view id);
// C3: every card with one of the ids, whatever its owner or deletion.
common::Result<std::vector<Card>> cards_by_ids(sqlite::Connection& connection,
                                               const std::vector<std::string>& ids);
// C4: the user's cards not yet pushed, soft-deleted ones included; none for the guest.
common::Result<std::vector<Card>> cards_to_push(sqlite::Connection& connection,
                                                const std::optional<std::string>& user_id);
// C5: the owner's live cards of one entry.
common::Result<std::vector<Card>> live_cards_of_entry(sqlite::Connection& connection,
                                                      const Owner& owner,
                                                      std::string_view entry_id);
// C6: the owner's live cards of any of the entries.
common::Result<std::vector<Card>> live_cards_of_entries(sqlite::Connection& connection,
                                                        const Owner& owner,
                                                        const std::vector<std::string>& entry_ids);
// C7: the owner's live learning cards due at or before the cutoff, earliest first.
common::Result<std::vector<Card>> due_learning_cards(sqlite::Connection& connection,
                                                     const Owner& owner, common::Time cutoff);
// C7 as the cards' views, without their entries and in the order the database returns them: for
// the review queue, which sorts them itself and joins the entries after. Reads neither the owner
// nor the deletion time, which the condition fixes.
common::Result<std::vector<ZariCard>> due_learning_views_unordered(sqlite::Connection& connection,
                                                                   const Owner& owner,
                                                                   common::Time cutoff);
// C8: one page of the owner's live cards, newest first (ties by id, descending).
common::Result<Page<Card>> card_page(sqlite::Connection& connection, const Owner& owner,
                                     std::optional<CardStatus> status,
                                     std::optional<std::int32_t> page,
                                     std::optional<std::int32_t> per_page);
// C9: as C8, restricted to cards whose entry headword matches the text as a prefix phrase.
common::Result<Page<Card>> search_card_page(sqlite::Connection& connection, std::string_view text,
                                            const Owner& owner, std::optional<CardStatus> status,
                                            std::optional<std::int32_t> page,
                                            std::optional<std::int32_t> per_page);
// C8 when the search text is absent or empty, C9 otherwise.
common::Result<Page<Card>> paginate_cards(sqlite::Connection& connection, const Owner& owner,
                                          const std::optional<std::string>& search,
                                          std::optional<CardStatus> status,
                                          std::optional<std::int32_t> page,
                                          std::optional<std::int32_t> per_page);

// C10: inserts the card (optional columns without a value left out) and returns the stored row.
common::Result<Card> insert_card(sqlite::Connection& connection, const Card& card);
// C11 and C2.
common::Result<Card> update_notes(sqlite::Connection& connection,
                                  const models::card::UpdateCardChangeset& change);
// C12 and C2.
common::Result<Card> update_status(sqlite::Connection& connection,
                                   const models::card::CardStatusChangeset& change);
// C13 and C2.
common::Result<Card> grade(sqlite::Connection& connection,
                           const models::card::GradeCardChangeset& change);
// C14 and C2.
common::Result<Card> soft_delete(sqlite::Connection& connection,
                                 const models::card::DeleteCardChangeset& change);
// C15 and C2: writes every column but `id` that the card holds a value for; never writes NULL.
common::Result<Card> overwrite_card(sqlite::Connection& connection, const Card& card);

// C10 and C15 for many cards on one connection, as a pull page writes them: each column list is
// prepared once and nothing is read back. Lives inside its caller's hold of the connection.
class CardWriter {
 public:
  explicit CardWriter(sqlite::Connection& connection) : connection_(connection) {}
  // C10 without the re-read.
  common::Status insert(const Card& card);
  // C15 without the re-read.
  common::Status overwrite(const Card& card);

 private:
  common::Status run(const std::string& sql, const std::vector<sqlite::pagination::Param>& params);

  sqlite::Connection& connection_;
  std::map<std::string, sqlite::Statement, std::less<>> prepared_;
};
// C16: sets `synced_at` only while the row's `updated_at` is still the pushed one.
common::Status mark_synced(sqlite::Connection& connection, std::string_view id,
                           common::Time pushed_updated_at, common::Time synced_at);
// C17: gives every guest card to the user.
common::Status adopt_guest_cards(sqlite::Connection& connection, std::string_view user_id);
// C18: removes the row for good; an unknown id changes nothing.
common::Status hard_delete(sqlite::Connection& connection, std::string_view id);

// One transaction of C13, C2 and the review insert (R1): the graded card, or nothing written.
common::Result<Card> grade_with_review(sqlite::Connection& connection,
                                       const models::card::GradeCardChangeset& change,
                                       const models::review::Review& review);
// One transaction of C17 and the reviews' adoption (R4): both commit or neither.
common::Status adopt_guest_data(sqlite::Connection& connection, std::string_view user_id);

}  // namespace zari::queries::cards
