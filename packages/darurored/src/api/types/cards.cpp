// Decoding of Card and CardsPage, encoding of CardParamsCard.
#include "darurored/api/types/cards.h"

#include "api/types/entry_field.h"
#include "json/read.h"
#include "json/write.h"

namespace darurored::json {
// No enumerator is named here, so the position of a text is its only link to one; reordering the
// texts would silently change which status each stands for.
template <>
struct EnumNames<api::types::CardStatus> {
  static constexpr std::array<std::string_view, 3> values{"learning", "later", "known"};
};
template <>
struct EnumNames<api::types::CardTargetLang> {
  static constexpr std::array<std::string_view, 2> values{"eng", "jpn"};
};
// Requests use their own language enum, so the texts are listed a second time. A language added to
// both tables also needs a case in CardParamsCard::from, which tests for Jpn alone and turns
// everything else into Eng.
template <>
struct EnumNames<api::types::CardParamsCardTargetLang> {
  static constexpr std::array<std::string_view, 2> values{"eng", "jpn"};
};
}  // namespace darurored::json

namespace darurored::api::types {

using json::field;

std::string_view value_text(CardStatus value) {
  return json::enum_text(value);
}
std::string_view value_text(CardTargetLang value) {
  return json::enum_text(value);
}
std::string_view value_text(CardParamsCardTargetLang value) {
  return json::enum_text(value);
}

// CardParamsCard::from calls this on the local card's language and treats an error as Eng: "jpn"
// gives Jpn, while an unlisted "fra" fails here with kInvalidValue and is sent as "eng".
template <>
common::Result<CardTargetLang> try_from<CardTargetLang>(std::string_view text) {
  if (auto value = json::enum_from_text<CardTargetLang>(text)) return *value;
  return error::conversion_error(error::kInvalidValue);
}

// Each field is bound to a member of the caller's card, so values land in place and c must outlive
// the call.
common::Status read_into(json::Reader& r, Card& c) {
  return json::read_object(
      r, "struct Card",
      {field("accepted_answers", c.accepted_answers), field("deleted_at", c.deleted_at),
       field("difficulty", c.difficulty), field("entry", c.entry), field("entry_id", c.entry_id),
       field("id", c.id), field("inserted_at", c.inserted_at),
       field("last_reviewed_at", c.last_reviewed_at), field("next_review_at", c.next_review_at),
       field("notes", c.notes), field("original_page_title", c.original_page_title),
       field("original_sentence", c.original_sentence), field("original_url", c.original_url),
       field("server_updated_at", c.server_updated_at), field("stability", c.stability),
       field("status", c.status), field("target_lang", c.target_lang),
       field("updated_at", c.updated_at)});
}

common::Status read_into(json::Reader& r, CardsPageMetadata& m) {
  return json::read_object(
      r, "struct CardsPageMetadata",
      {field("after", m.after), field("before", m.before), field("limit", m.limit)});
}

common::Status read_into(json::Reader& r, CardsPage& page) {
  return json::read_object(r, "struct CardsPage",
                           {field("entries", page.entries), field("metadata", page.metadata)});
}

template <>
common::Result<Card> decode<Card>(std::string_view text) {
  return json::read_whole<Card>(text);
}

template <>
common::Result<CardsPage> decode<CardsPage>(std::string_view text) {
  return json::read_whole<CardsPage>(text);
}

// Returns a JSON value, not text, so a caller can nest the card in a larger body. The members
// match those read for Card except deleted_at, entry and server_updated_at, which a request card
// does not send.
nlohmann::json to_json_value(const CardParamsCard& c) {
  nlohmann::json o = nlohmann::json::object();
  // The list alone goes through put_nonempty, which treats an empty list as a case of its own;
  // using put here could change what is sent for a card without accepted answers.
  json::put_nonempty(o, "accepted_answers", c.accepted_answers);
  json::put(o, "difficulty", c.difficulty);
  json::put(o, "entry_id", c.entry_id);
  json::put(o, "id", c.id);
  json::put(o, "inserted_at", c.inserted_at);
  json::put(o, "last_reviewed_at", c.last_reviewed_at);
  json::put(o, "next_review_at", c.next_review_at);
  json::put(o, "notes", c.notes);
  json::put(o, "original_page_title", c.original_page_title);
  json::put(o, "original_sentence", c.original_sentence);
  json::put(o, "original_url", c.original_url);
  json::put(o, "stability", c.stability);
  json::put(o, "status", c.status);
  json::put(o, "target_lang", c.target_lang);
  json::put(o, "updated_at", c.updated_at);
  return o;
}

}  // namespace darurored::api::types
