// The request card made from a local card.
//
// Only the local card's plain fields are read (its header is a value type with no code behind
// it), so this package needs zari's headers but never its library.
#include "darurored/api/types/cards.h"
#include "zari/models/card.h"

namespace darurored::api::types {
namespace {

CardStatus status_of(zari::models::card::CardStatus status) {
  switch (status) {
    case zari::models::card::CardStatus::Later:
      return CardStatus::Later;
    case zari::models::card::CardStatus::Known:
      return CardStatus::Known;
    case zari::models::card::CardStatus::Learning:
      break;
  }
  return CardStatus::Learning;
}

common::Uuid uuid_or_nil(std::string_view text) {
  return common::Uuid::parse(text).value_or(common::Uuid{});
}

}  // namespace

CardParamsCard CardParamsCard::from(zari::models::card::Card card) {
  CardParamsCard out;
  out.accepted_answers = std::move(card.accepted_answers);
  out.difficulty = card.difficulty;
  out.entry_id = uuid_or_nil(card.entry_id);
  out.id = uuid_or_nil(card.id);
  out.inserted_at = card.inserted_at;
  out.last_reviewed_at = card.last_reviewed_at;
  out.next_review_at = card.next_review_at;
  out.notes = std::move(card.notes);
  out.original_page_title = std::move(card.original_page_title);
  out.original_sentence = std::move(card.original_sentence);
  out.original_url = std::move(card.original_url);
  out.stability = card.stability;
  out.status = status_of(card.status);
  auto lang = try_from<CardTargetLang>(card.target_lang);
  out.target_lang = lang.ok() && *lang == CardTargetLang::Jpn ? CardParamsCardTargetLang::Jpn
                                                              : CardParamsCardTargetLang::Eng;
  out.updated_at = card.updated_at;
  return out;
}

}  // namespace darurored::api::types
