// The records a flashcard passes through: the row of `cards` (Card), its learning state
// (CardStatus), its accepted typed answers, the view sent to the interface (ZariCard), the
// arguments of a notes edit (CardInput) and of a new card's page context (OriginalContext), and the
// four partial-update records.
//
// All are plain values without shared state; any thread may use them. Reading a card from a
// database row lives with the card statements (zari/queries/cards.h), joining cards to their
// dictionary entries in card_associations.h.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time.h"

namespace zari::models::card {

using Json = nlohmann::ordered_json;

// The learning state; the lowercase word is the text in the database, in JSON and in IPC arguments.
enum class CardStatus { Learning, Later, Known };

// "learning", "later" or "known".
std::string_view to_text(CardStatus status);
// Reads the column text byte for byte; fails with "unknown card status {text}".
common::Result<CardStatus> card_status_from_db(std::string_view text);
// Reads a JSON string (or an object whose one key is the word and whose value is null).
common::Result<CardStatus> card_status_from_json(const Json& value);
Json to_json(CardStatus status);

// Answers accepted in typed review, in the order given.
using AcceptedAnswers = std::vector<std::string>;

// The compact JSON array stored in `cards.accepted_answers` ("[]" when empty).
std::string accepted_answers_to_db(const AcceptedAnswers& answers);
// Parses the whole column text as a JSON array of strings; fails with the JSON reader's error.
common::Result<AcceptedAnswers> accepted_answers_from_db(std::string_view text);

// One row of `cards`, fields in column order. A null `synced_at` marks a card still to push, a
// null `user_id` a guest card.
struct Card {
  std::string id;
  std::optional<std::string> user_id;
  std::string entry_id;
  std::string target_lang;
  std::optional<common::Time> next_review_at;
  common::Time inserted_at;
  common::Time updated_at;
  std::optional<common::Time> deleted_at;
  std::optional<common::Time> synced_at;
  std::optional<std::string> notes;
  std::optional<std::string> original_url;
  std::optional<std::string> original_page_title;
  std::optional<std::string> original_sentence;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<common::Time> last_reviewed_at;
  CardStatus status = CardStatus::Learning;
  AcceptedAnswers accepted_answers;

  // A new card: fresh UUIDs for `id` and the placeholder `entry_id`, target "eng", the three times
  // read from the clock one after another, learning, no answers, every other field empty.
  static Card make_default();

  bool operator==(const Card&) const = default;
};

// The parts of an entry that a card view shows (the entry's own JSON writers make the three lists).
struct CardEntryFields {
  std::string lang;
  std::string headword;
  Json inflections = Json::array();
  Json senses = Json::array();
  Json pronunciations = Json::array();
};

// Entry fields that are never changed once made, so that every card of one entry holds the same.
using SharedEntryFields = std::shared_ptr<const CardEntryFields>;

// One shared empty set of fields: the entry of a view that was not joined.
const SharedEntryFields& no_entry_fields();

// A card joined with its dictionary entry: the form in which cards reach the interface. It carries
// neither the card's `user_id` nor its `deleted_at`.
struct ZariCard {
  std::string id;
  std::string entry_id;
  // Shared with the other views of the same entry; never null.
  SharedEntryFields entry = no_entry_fields();
  std::string target_lang;
  CardStatus status = CardStatus::Learning;
  std::optional<common::Time> next_review_at;
  common::Time inserted_at;
  common::Time updated_at;
  std::optional<common::Time> synced_at;
  std::optional<std::string> notes;
  AcceptedAnswers accepted_answers;
  std::optional<std::string> original_url;
  std::optional<std::string> original_page_title;
  std::optional<std::string> original_sentence;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<common::Time> last_reviewed_at;

  // Moves the shown fields of the card and the entry into one view.
  static ZariCard from(Card card, CardEntryFields entry);
  // As above with fields that other views share (null reads as no entry).
  static ZariCard from(Card card, SharedEntryFields entry);
};

// The 21 keys of the view, in their fixed order.
Json to_json(const ZariCard& card);

// The entry fields of an entry view in its JSON form (keys "lang", "headword", "inflections",
// "senses", "pronunciations"); fails when one is missing or of the wrong type.
common::Result<CardEntryFields> card_entry_fields_from_json(const Json& entry);

// The argument of a notes edit.
struct CardInput {
  std::string id;
  std::optional<std::string> notes;
  bool operator==(const CardInput&) const = default;
};

// An object with "id" (string) and "notes" (string, null or missing; other keys ignored), or the
// array [id, notes]. Fails with the JSON reader's kind of message.
common::Result<CardInput> card_input_from_json(const Json& value);
// As above from JSON text, which besides fails when an object names one key twice.
common::Result<CardInput> parse_card_input(std::string_view text);

// The first `max` characters (Unicode scalar values) of the text; nothing is appended.
std::optional<std::string> truncate_chars(std::optional<std::string> text, std::size_t max);

// The page context captured with a new card.
struct OriginalContext {
  std::optional<std::string> url;
  std::optional<std::string> page_title;
  std::optional<std::string> sentence;

  // Cut to 2048, 500 and 1000 characters.
  OriginalContext truncated() const;
};

// Writes `notes`, `synced_at`, `updated_at` of one card; an empty field writes NULL.
struct UpdateCardChangeset {
  std::string id;
  std::optional<std::string> notes;
  std::optional<common::Time> synced_at;
  common::Time updated_at;
};

// Writes `status`, `next_review_at`, `updated_at`, `synced_at`; an empty field writes NULL.
struct CardStatusChangeset {
  std::string id;
  CardStatus status = CardStatus::Learning;
  std::optional<common::Time> next_review_at;
  common::Time updated_at;
  std::optional<common::Time> synced_at;
};

// Writes the scheduling columns after a grade; an empty field writes NULL.
struct GradeCardChangeset {
  std::string id;
  CardStatus status = CardStatus::Learning;
  std::optional<common::Time> next_review_at;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<common::Time> last_reviewed_at;
  common::Time updated_at;
  std::optional<common::Time> synced_at;
};

// Writes `synced_at` (NULL when empty) and `deleted_at`.
struct DeleteCardChangeset {
  std::string id;
  std::optional<common::Time> synced_at;
  common::Time deleted_at;
};

}  // namespace zari::models::card
