// Card records: the status and answer texts, the default card, the interface view and its JSON, the
// notes-edit argument and character truncation.
//
// Invariants: the status texts are compared byte for byte; JSON objects are written with their keys
// in field order (ordered_json); truncation never cuts inside a UTF-8 sequence.
#include "zari/models/card.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "common/clock.h"
#include "common/json.h"
#include "common/uuid.h"
#include "models/repeated_keys.h"

namespace zari::models::card {
namespace {

// Single table for both directions: status_from_word looks up a status by its text and to_text a
// text by its status, so database and JSON share the same words. A new status needs a row here, or
// to_text would give it the text of Learning.
constexpr std::array<std::pair<CardStatus, std::string_view>, 3> kStatusTexts{{
    {CardStatus::Learning, "learning"},
    {CardStatus::Later, "later"},
    {CardStatus::Known, "known"},
}};

// The match is exact, so "Later" finds nothing. The empty result carries no error, because the
// database and JSON readers each word their own.
std::optional<CardStatus> status_from_word(std::string_view word) {
  for (const auto& [status, text] : kStatusTexts) {
    if (text == word) return status;
  }
  return std::nullopt;
}

// The accepted words are spelled out in the message rather than taken from kStatusTexts, so the
// two have to be changed together.
common::Error unknown_variant(std::string_view word) {
  return common::Error(
      fmt::format("unknown variant `{}`, expected one of `learning`, `later`, `known`", word));
}

Json time_or_null(const std::optional<common::Time>& time) {
  return time ? Json(common::format_rfc3339(*time)) : Json(nullptr);
}

template <class T>
Json value_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The length of the UTF-8 sequence that starts with `lead`; stray continuation bytes count alone.
std::size_t utf8_sequence_length(unsigned char lead) {
  // The thresholds are tested from the highest down, since a four-byte lead also passes the lower
  // tests. Lead 0xE2 fails the first test, passes the second and gives 3.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Only `id` is required. A missing `notes` and a null one both leave the notes without a value,
// while an empty string is kept as a value. Other keys are ignored.
common::Result<CardInput> card_input_from_object(const Json& object) {
  auto id = object.find("id");
  if (id == object.end()) return common::Error("missing field `id`");
  if (!id->is_string()) return common::Error("invalid type for `id`: expected a string");
  CardInput input{id->get<std::string>(), std::nullopt};
  if (auto notes = object.find("notes"); notes != object.end() && !notes->is_null()) {
    if (!notes->is_string()) return common::Error("invalid type for `notes`: expected a string");
    input.notes = notes->get<std::string>();
  }
  return input;
}

// The positional form is [id, notes]. Unlike in the object form, the notes cannot be left out,
// only given as null: ["x"] is refused with length 1.
common::Result<CardInput> card_input_from_array(const Json& array) {
  if (array.size() != 2) {
    return common::Error(fmt::format("invalid length {}, expected 2 elements", array.size()));
  }
  if (!array[0].is_string()) return common::Error("invalid type for `id`: expected a string");
  CardInput input{array[0].get<std::string>(), std::nullopt};
  if (!array[1].is_null()) {
    if (!array[1].is_string()) return common::Error("invalid type for `notes`: expected a string");
    input.notes = array[1].get<std::string>();
  }
  return input;
}

}  // namespace

std::string_view to_text(CardStatus status) {
  for (const auto& [value, text] : kStatusTexts) {
    if (value == status) return text;
  }
  return "learning";  // unreachable: every enumerator is listed
}

// An unknown text is an error and does not fall back to a default status.
common::Result<CardStatus> card_status_from_db(std::string_view text) {
  if (auto status = status_from_word(text)) return *status;
  return common::Error(fmt::format("unknown card status {}", text));
}

common::Result<CardStatus> card_status_from_json(const Json& value) {
  if (value.is_string()) {
    const auto& word = value.get_ref<const std::string&>();
    if (auto status = status_from_word(word)) return *status;
    return unknown_variant(word);
  }
  // A status may also come as an object with the word as its only key and null as its value, such
  // as {"later": null}. The size is checked before begin() is dereferenced, which an empty object
  // would not allow.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    const std::string& word = value.begin().key();
    if (auto status = status_from_word(word)) return *status;
    return unknown_variant(word);
  }
  return common::Error("invalid type: expected a card status string");
}

Json to_json(CardStatus status) {
  return Json(std::string(to_text(status)));
}

// An empty list becomes "[]", exactly the text that accepted_answers_from_db recognises without
// parsing.
std::string accepted_answers_to_db(const AcceptedAnswers& answers) {
  return Json(answers).dump();
}

common::Result<AcceptedAnswers> accepted_answers_from_db(std::string_view text) {
  // Most cards have none, and every card of a list reads its answers: skip the parser for them.
  if (text == "[]") return AcceptedAnswers{};
  // The depth check comes before the parse, so a text it refuses never reaches the parser. An
  // empty list written with spaces, "[ ]", takes this longer way and gives the same result as the
  // shortcut.
  NEMLO_TRY(common::json::check_depth(text));
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return common::Error(error.what());
  }
  if (!parsed.is_array()) return common::Error("invalid type: expected a sequence of strings");
  AcceptedAnswers answers;
  answers.reserve(parsed.size());
  for (const Json& item : parsed) {
    // One item that is not a string refuses the whole list; no partial list is returned.
    if (!item.is_string()) return common::Error("invalid type: expected a string in the sequence");
    answers.push_back(item.get<std::string>());
  }
  return answers;
}

// Both ids are freshly generated, so entry_id names no existing entry until a caller sets it. The
// three times come from separate clock readings and may differ slightly. Fields not set here keep
// the initial values of Card.
Card Card::make_default() {
  Card card;
  card.id = common::new_uuid_text();
  card.entry_id = common::new_uuid_text();
  card.target_lang = "eng";
  card.next_review_at = common::clock::now();
  card.inserted_at = common::clock::now();
  card.updated_at = common::clock::now();
  return card;
}

// One empty object shared by every view without entry fields. It is built on the first call and
// lives until the program ends, so the returned reference stays valid.
const SharedEntryFields& no_entry_fields() {
  static const SharedEntryFields empty = std::make_shared<const CardEntryFields>();
  return empty;
}

// Allocates a fields object for this card alone. For several cards of one entry, the overload
// taking shared fields avoids a copy per card.
ZariCard ZariCard::from(Card card, CardEntryFields entry) {
  return from(std::move(card), std::make_shared<const CardEntryFields>(std::move(entry)));
}

// A null `entry` is replaced by the shared empty fields, so that to_json can dereference it. The
// card's user_id and deleted_at are not carried into the view.
ZariCard ZariCard::from(Card card, SharedEntryFields entry) {
  // Built in place, as the review queue makes one view per due card.
  return ZariCard{
      .id = std::move(card.id),
      .entry_id = std::move(card.entry_id),
      .entry = entry ? std::move(entry) : no_entry_fields(),
      .target_lang = std::move(card.target_lang),
      .status = card.status,
      .next_review_at = card.next_review_at,
      .inserted_at = card.inserted_at,
      .updated_at = card.updated_at,
      .synced_at = card.synced_at,
      .notes = std::move(card.notes),
      .accepted_answers = std::move(card.accepted_answers),
      .original_url = std::move(card.original_url),
      .original_page_title = std::move(card.original_page_title),
      .original_sentence = std::move(card.original_sentence),
      .stability = card.stability,
      .difficulty = card.difficulty,
      .last_reviewed_at = card.last_reviewed_at,
  };
}

// Dereferences card.entry unchecked, so the view must hold one, as those made by ZariCard::from
// do. Optional fields without a value are written as null, so every key is present. `lang` is the
// entry's language, `target_lang` the card's own.
Json to_json(const ZariCard& card) {
  Json out = Json::object();
  out["id"] = card.id;
  out["entry_id"] = card.entry_id;
  out["lang"] = card.entry->lang;
  out["headword"] = card.entry->headword;
  out["inflections"] = card.entry->inflections;
  out["senses"] = card.entry->senses;
  out["pronunciations"] = card.entry->pronunciations;
  out["target_lang"] = card.target_lang;
  out["status"] = to_json(card.status);
  out["next_review_at"] = time_or_null(card.next_review_at);
  out["inserted_at"] = common::format_rfc3339(card.inserted_at);
  out["updated_at"] = common::format_rfc3339(card.updated_at);
  out["synced_at"] = time_or_null(card.synced_at);
  out["notes"] = value_or_null(card.notes);
  out["accepted_answers"] = card.accepted_answers;
  out["original_url"] = value_or_null(card.original_url);
  out["original_page_title"] = value_or_null(card.original_page_title);
  out["original_sentence"] = value_or_null(card.original_sentence);
  out["stability"] = value_or_null(card.stability);
  out["difficulty"] = value_or_null(card.difficulty);
  out["last_reviewed_at"] = time_or_null(card.last_reviewed_at);
  return out;
}

// Reads the entry's part of a view and ignores other keys. A missing key and one of the wrong type
// give the same error, and the first failure ends the read.
common::Result<CardEntryFields> card_entry_fields_from_json(const Json& entry) {
  if (!entry.is_object()) return common::Error("entry view is not a JSON object");
  auto text = [&](const char* key) -> common::Result<std::string> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) {
      return common::Error(fmt::format("entry view has no text `{}`", key));
    }
    return it->get<std::string>();
  };
  // Checks only that the value is an array; its items are copied as they are, unchecked.
  auto list = [&](const char* key) -> common::Result<Json> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_array()) {
      return common::Error(fmt::format("entry view has no list `{}`", key));
    }
    return *it;
  };
  CardEntryFields fields;
  NEMLO_TRY_ASSIGN(fields.lang, text("lang"));
  NEMLO_TRY_ASSIGN(fields.headword, text("headword"));
  NEMLO_TRY_ASSIGN(fields.inflections, list("inflections"));
  NEMLO_TRY_ASSIGN(fields.senses, list("senses"));
  NEMLO_TRY_ASSIGN(fields.pronunciations, list("pronunciations"));
  return fields;
}

common::Result<CardInput> card_input_from_json(const Json& value) {
  if (value.is_object()) return card_input_from_object(value);
  if (value.is_array()) return card_input_from_array(value);
  return common::Error("invalid type: expected struct CardInput");
}

common::Result<CardInput> parse_card_input(std::string_view text) {
  NEMLO_TRY(common::json::check_depth(text));
  // A parsed object holds each key once, so a repeated key could no longer be seen after the
  // parse. The watch therefore follows the parser through its callback.
  models::RepeatedKeyWatch watch({"id", "notes"});
  Json parsed;
  try {
    parsed = Json::parse(text, watch.callback());
  } catch (const Json::parse_error& error) {
    return common::Error(error.what());
  }
  // Tested before the fields are read, so a repeated key is reported ahead of a missing field or a
  // wrong type.
  if (watch.duplicate()) {
    return common::Error(fmt::format("duplicate field `{}`", *watch.duplicate()));
  }
  return card_input_from_json(parsed);
}

// Counts code points, not bytes. With max 2, "añb" (4 bytes) advances to byte 1, then 3, and is
// cut to "añ". A max of 0 turns a text into an empty string, not into no value.
std::optional<std::string> truncate_chars(std::optional<std::string> text, std::size_t max) {
  if (!text) return std::nullopt;
  std::size_t bytes = 0;
  std::size_t chars = 0;
  while (bytes < text->size() && chars < max) {
    bytes += utf8_sequence_length(static_cast<unsigned char>((*text)[bytes]));
    ++chars;
  }
  // A sequence broken off at the end of the text can carry `bytes` past its size. Such a text is
  // returned whole, as resize would otherwise lengthen it with zero bytes.
  if (bytes >= text->size()) return text;
  text->resize(bytes);
  return text;
}

// truncate_chars takes its text by value, so this context stays unchanged. The limits are in
// characters: a title of 500 can still take 2000 bytes.
OriginalContext OriginalContext::truncated() const {
  return OriginalContext{truncate_chars(url, 2048), truncate_chars(page_title, 500),
                         truncate_chars(sentence, 1000)};
}

}  // namespace zari::models::card
