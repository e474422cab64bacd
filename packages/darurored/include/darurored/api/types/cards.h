// The API records of cards: the card the server returns (Card) with its page (CardsPage), and the
// card the program sends (CardParamsCard).
//
// Plain values owning all their fields, declared in the alphabetical key order of their JSON.
// Decoding and encoding are pure functions; safe on any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/decode.h"
#include "darurored/api/types/dictionary.h"
#include "darurored/api/types/error.h"

namespace zari::models::card {
struct Card;
}  // namespace zari::models::card

namespace darurored::api::types {

enum class CardStatus { Learning, Later, Known };
enum class CardTargetLang { Eng, Jpn };
enum class CardParamsCardTargetLang { Eng, Jpn };

// A card as the server returns it.
struct Card {
  std::vector<std::string> accepted_answers;
  std::optional<common::Time> deleted_at;
  std::optional<double> difficulty;
  std::optional<DictionaryEntry> entry;
  common::Uuid entry_id;
  common::Uuid id;
  common::Time inserted_at{};
  std::optional<common::Time> last_reviewed_at;
  std::optional<common::Time> next_review_at;
  std::optional<std::string> notes;
  std::optional<std::string> original_page_title;
  std::optional<std::string> original_sentence;
  std::optional<std::string> original_url;
  common::Time server_updated_at{};  // the card pull's cursor follows it
  std::optional<double> stability;
  CardStatus status = CardStatus::Learning;
  CardTargetLang target_lang = CardTargetLang::Eng;
  common::Time updated_at{};  // the last edit; compared with the local card's
};

struct CardsPageMetadata {
  std::optional<std::string> after;  // the next page's cursor; absent on the last page
  std::optional<std::string> before;
  std::int32_t limit = 0;
};

// One page of the card modifications list.
struct CardsPage {
  std::vector<Card> entries;
  CardsPageMetadata metadata;
};

// The card the program sends under "card"; absent optionals and an empty answer list are left out.
struct CardParamsCard {
  // The request card of a local card: 15 of its fields; an id or entry id that is not UUID text
  // becomes the nil UUID and a language other than "eng" or "jpn" becomes "eng". Never fails.
  static CardParamsCard from(zari::models::card::Card card);

  std::vector<std::string> accepted_answers;
  std::optional<double> difficulty;
  common::Uuid entry_id;
  common::Uuid id;
  std::optional<common::Time> inserted_at;
  std::optional<common::Time> last_reviewed_at;
  std::optional<common::Time> next_review_at;
  std::optional<std::string> notes;
  std::optional<std::string> original_page_title;
  std::optional<std::string> original_sentence;
  std::optional<std::string> original_url;
  std::optional<double> stability;
  std::optional<CardStatus> status;
  CardParamsCardTargetLang target_lang = CardParamsCardTargetLang::Eng;
  std::optional<common::Time> updated_at;
};

// "learning", "later", "known"; "eng", "jpn".
std::string_view value_text(CardStatus value);
std::string_view value_text(CardTargetLang value);
std::string_view value_text(CardParamsCardTargetLang value);

template <>
common::Result<CardTargetLang> try_from<CardTargetLang>(std::string_view text);

template <>
common::Result<Card> decode<Card>(std::string_view json);
template <>
common::Result<CardsPage> decode<CardsPage>(std::string_view json);

// The JSON object of a request card, keys in alphabetical order.
nlohmann::json to_json_value(const CardParamsCard& card);

}  // namespace darurored::api::types
