// Paging of modifications by the change sequence.
#include "routes/modifications.h"

namespace devserver::routes {

// Authenticates the user, parses the two query values and leaves the lookup to the caller's fetch,
// so the paging here does not depend on the kind of entry. Without since and after, fetch gets no
// time and position 0.
void serve_modifications(Context& context, const httplib::Request& req, httplib::Response& res,
                         const PageFetch& fetch) {
  auto user = require_user(context, req, res);
  if (!user) return;
  std::optional<common::Time> since;
  if (req.has_param("since")) {
    auto parsed = common::parse_rfc3339(req.get_param_value("since"));
    if (!parsed.ok()) return reply_error(res, 400, "invalid since");
    since = *parsed;
  }
  std::int64_t after = 0;
  if (req.has_param("after")) {
    auto cursor = cursor_value(req.get_param_value("after"));
    if (!cursor) return reply_error(res, 400, "invalid cursor");
    after = *cursor;
  }
  auto page = fetch(*user, since, after, context.page_size);
  if (!page.ok()) return reply_store_error(res, page.error());
  Json metadata = {{"limit", context.page_size}};
  // A client sends this text back as after: position 57 goes out as encoded "seq:57", and
  // cursor_value reads it as 57 again.
  if (page->next_after) metadata["after"] = cursor_text(*page->next_after);
  Json entries = Json::array();
  for (Json& entry : page->entries) entries.push_back(std::move(entry));
  reply_json(res, 200, Json{{"entries", std::move(entries)}, {"metadata", std::move(metadata)}});
}

}  // namespace devserver::routes
