// The dictionary commands: the search, the enabled language pairs and the dictionary download.
//
// A search page reaches the interface only after the user's cards are attached to it; a failure of
// either step discards the whole page. The two download commands only read or poke the window's
// dictionary-sync driver.
#include <fmt/format.h>

#include "commands/bodies.h"
#include "commands/paging.h"
#include "commands/view_text.h"
#include "zari/dict/dictionaries.h"
#include "zari/dict/entries.h"
#include "zari/dict/search.h"

namespace nemlo_lib::commands::bodies {
namespace {

using zari::models::dictionary::ZariDictionary;

// Turns the model's out-parameter conversion into one that returns its result, so that it can
// stand inside a reply or a push_back call.
Json to_json(const ZariDictionary& dictionary) {
  Json out;
  zari::models::dictionary::to_json(out, dictionary);
  return out;
}

}  // namespace

void paginate_entries(Call& call) {
  auto lang = call.text("lang");
  auto query = call.text("q");
  auto page = call.optional_integer("page");
  auto per_page = call.optional_integer("perPage");
  // One test covers all four arguments, so each is decoded first, and none may be dereferenced
  // before this line.
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{} {}", *lang, *query));

  // Runs before the store is queried. Page 3 with 20 per page ends at 60 and passes; page 21474837
  // with 100 per page would end at 2147483700, past the 32-bit limit, and is refused.
  if (auto checked = paging::check(*page, *per_page); !checked.ok()) {
    return call.fail(checked.error());
  }
  auto found = zari::dict::paginate_entries(call.pool(), *lang, *query, *page, *per_page);
  if (!found.ok()) return call.fail(found.error());
  // Has to come before the reply is written, because entry_page takes each entry's card from the
  // entries held in found.
  if (auto attached = zari::dict::attach_cards_to_entries(call.pool(), found->entries);
      !attached.ok()) {
    return call.fail(attached.error());
  }
  call.log_response(fmt::format("{} result(s)", found->entries.size()));
  call.reply_text(view_text::entry_page(*found));
}

void disable_dictionary(Call& call) {
  auto alpha = call.text("langAlpha");
  auto beta = call.text("langBeta");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{}, {}", *alpha, *beta));

  auto disabled = zari::dict::disable_dictionary(call.pool(), *alpha, *beta);
  if (!disabled.ok()) return call.fail(disabled.error());
  call.log_response();
  // Success carries no data here, so the reply is JSON null; enable_dictionary answers with the
  // dictionary instead.
  call.reply(nullptr);
}

void enable_dictionary(Call& call) {
  auto alpha = call.text("langAlpha");
  auto beta = call.text("langBeta");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{}, {}", *alpha, *beta));

  auto enabled = zari::dict::enable_dictionary(call.pool(), *alpha, *beta);
  if (!enabled.ok()) return call.fail(enabled.error());
  call.log_response();
  call.reply(to_json(*enabled));
}

void get_dictionary(Call& call) {
  auto alpha = call.text("langAlpha");
  auto beta = call.text("langBeta");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("{}-{}", *alpha, *beta));

  auto found = zari::dict::get_dictionary(call.pool(), *alpha, *beta);
  if (!found.ok()) return call.fail(found.error());
  // The response line repeats the requested pair; the record itself goes only into the reply.
  call.log_response(fmt::format("{}-{}", *alpha, *beta));
  call.reply(to_json(*found));
}

void list_dictionaries(Call& call) {
  call.log_request();
  auto listed = zari::dict::list_dictionaries(call.pool());
  if (!listed.ok()) return call.fail(listed.error());
  call.log_response(fmt::format("{}", listed->size()));
  // Created as an array explicitly: a default Json is null, and an empty list has to reply [].
  Json out = Json::array();
  for (const ZariDictionary& dictionary : *listed) out.push_back(to_json(dictionary));
  call.reply(out);
}

// Answers with the driver's status as it stands and writes neither a request nor a response line.
void get_dictionary_sync_status(Call& call) {
  call.reply(call.context().services.dictionary_sync_status());
}

void sync_dictionaries(Call& call) {
  call.log_request();
  // Returns at once, so the null reply means only that the request was passed on. Progress is read
  // through get_dictionary_sync_status.
  call.context().services.start_dictionary_sync();
  call.reply(nullptr);
}

}  // namespace nemlo_lib::commands::bodies
