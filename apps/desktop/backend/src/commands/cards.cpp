// The card commands: make, show, list, edit, re-classify, delete and grade cards.
//
// Every change is committed locally first and replied at once; the card operations start the push
// of the change to the backend as detached work whose failure never reaches the interface. Paging
// arguments are checked here, so that no page size or number can make the store compute a wrapped
// offset or an unbounded limit.
#include <fmt/format.h>

#include "commands/bodies.h"
#include "commands/paging.h"
#include "commands/view_text.h"
#include "common/clock.h"
#include "zari/flash/mod.h"
#include "zari/srs/mod.h"

namespace nemlo_lib::commands::bodies {
namespace {

using zari::models::card::ZariCard;

// The key is required: a missing context fails decoding like any other missing argument, with no
// default grade context put in its place.
std::optional<zari::srs::GradeContext> grade_context(Call& call) {
  return call.decoded_with<zari::srs::GradeContext>("context", zari::srs::grade_context_from_json);
}

std::optional<zari::models::card::CardStatus> card_status(Call& call) {
  return call.decoded_with<zari::models::card::CardStatus>(
      "status", zari::models::card::card_status_from_json);
}

// Used for the request line alone. The return after the switch covers a value outside the
// enumerators, which then reads as Learning.
std::string_view status_debug(zari::models::card::CardStatus status) {
  switch (status) {
    case zari::models::card::CardStatus::Learning:
      return "Learning";
    case zari::models::card::CardStatus::Later:
      return "Later";
    case zari::models::card::CardStatus::Known:
      return "Known";
  }
  return "Learning";
}

// Replies with the card or fails; `response` is the response line's rest.
void reply_card(Call& call, const common::Result<ZariCard>& card, std::string_view response) {
  // Takes the store's result unchecked, so callers can pass it straight on. On failure `response`
  // goes unused and the error line is written instead. The card's view is already JSON text, hence
  // reply_text() rather than reply().
  if (!card.ok()) return call.fail(card.error());
  call.log_response(response);
  call.reply_text(view_text::card(*card));
}

}  // namespace

// Grading works on a loaded card, not on its id, so the card is fetched first and a failed fetch
// ends the call before anything is graded. The reply carries the card as grading returned it.
void grade_card(Call& call) {
  auto card_id = call.text("cardId");
  auto correct = call.boolean("correct");
  auto context = grade_context(call);
  // One check after all reads is enough, because reads after a failure do nothing and keep the
  // first message. The optionals may be dereferenced only past this line.
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{} {}", *card_id, *correct));

  auto card = zari::flash::get_card(call.pool(), *card_id);
  if (!card.ok()) return call.fail(card.error());
  auto graded =
      zari::srs::grade_card_at(call.pool(), *card, *correct, *context, common::clock::now());
  if (!graded.ok()) return call.fail(graded.error());
  reply_card(call, graded, "ok");
}

// Unlike grading, this passes the id straight on without loading the card first.
void set_card_status(Call& call) {
  auto card_id = call.text("cardId");
  auto status = card_status(call);
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{} {}", *card_id, status_debug(*status)));

  auto changed = zari::srs::set_card_status(call.pool(), *card_id, *status);
  reply_card(call, changed, "ok");
}

void delete_card_by_entry_id(Call& call) {
  auto entry_id = call.text("entryId");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(*entry_id);

  auto deleted = zari::flash::delete_card_by_entry_id(call.pool(), *entry_id);
  if (!deleted.ok()) return call.fail(deleted.error());
  call.log_response("ok");
  // Success is answered with null: the interface gets no card back from either delete command.
  call.reply(nullptr);
}

void delete_card(Call& call) {
  auto card_id = call.text("cardId");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(*card_id);

  auto deleted = zari::flash::delete_card(call.pool(), *card_id);
  if (!deleted.ok()) return call.fail(deleted.error());
  call.log_response("ok");
  call.reply(nullptr);
}

void update_card(Call& call) {
  auto input = call.decoded_with<zari::models::card::CardInput>("cardInput", [](const Json& value) {
    return zari::models::card::card_input_from_json(value);
  });
  if (!call.decoded()) return call.reject_arguments();
  // Logs just the id, so the edited content of the card stays out of the request line.
  call.log_request(input->id);

  auto changed = zari::flash::update_card(call.pool(), *input);
  reply_card(call, changed, "ok");
}

void show_card(Call& call) {
  auto card_id = call.text("cardId");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(*card_id);

  auto card = zari::flash::get_card(call.pool(), *card_id);
  // The argument is evaluated before reply_card() checks the result, so ok() has to be tested here
  // before the card is read. The temporary string lives until the call returns, which keeps the
  // view passed to reply_card() valid.
  reply_card(call, card, card.ok() ? card->entry->headword : std::string());
}

void create_card(Call& call) {
  auto entry_id = call.text("entryId");
  auto target_lang = call.text("targetLang");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{} {}", *entry_id, *target_lang));

  auto created =
      zari::flash::create_card_from_entry(call.pool(), *entry_id, *target_lang, /*context=*/{});
  // The request line names the entry; the new card's id is first known here and goes into the
  // response line. As in show_card(), ok() guards the access.
  reply_card(call, created, created.ok() ? created->id : std::string());
}

// Takes no arguments, so there is no decoding to check. With 12 cards and paces of 4.26 and 9, the
// response line reads "12 result(s) at 4.3s/card (flip), 9.0s (type)".
void list_cards_for_review(Call& call) {
  call.log_request();
  auto queue = zari::srs::review_queue(call.pool());
  if (!queue.ok()) return call.fail(queue.error());
  call.log_response(fmt::format("{} result(s) at {:.1f}s/card (flip), {:.1f}s (type)",
                                queue->cards.size(), queue->pace.flip, queue->pace.type));
  call.reply(zari::srs::to_json(*queue));
}

// All three arguments may be missing or null, and they reach the store as empty optionals. The
// request line shows the page but not the search text.
void paginate_cards(Call& call) {
  auto query = call.optional_text("q");
  auto page = call.optional_integer("page");
  auto per_page = call.optional_integer("perPage");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("page: {}", paging::debug(*page)));

  // Runs before the store sees the numbers. A page of the wrong type was already rejected above
  // without a log line; one of the right type that fails this check gets an error line through
  // fail().
  if (auto checked = paging::check(*page, *per_page); !checked.ok()) {
    return call.fail(checked.error());
  }
  auto cards = zari::flash::paginate_cards(call.pool(), *query, std::nullopt, *page, *per_page);
  if (!cards.ok()) return call.fail(cards.error());
  // Counts the entries on the returned page, not the matches across all pages.
  call.log_response(fmt::format("{} result(s)", cards->entries.size()));
  call.reply(sqlite::pagination::page_to_json(
      *cards, [](const ZariCard& card) { return zari::models::card::to_json(card); }));
}

}  // namespace nemlo_lib::commands::bodies
