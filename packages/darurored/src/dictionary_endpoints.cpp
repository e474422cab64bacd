// The dictionary page request. The language enters the path only as one of the two codes, so the
// URL can never be steered elsewhere by a stored value.
#include "darurored/dictionary_endpoints.h"

#include <fmt/format.h>

#include "darurored/client.h"
#include "darurored/date.h"
#include "darurored/endpoints.h"
#include "darurored/http/url.h"

namespace darurored {

// Fetches one page of encrypted dictionary changes: it checks the language, builds the URL with
// its query, sends it and reads the answer as a page. No bearer token is added, and the entries
// are not decrypted here.
common::Result<api::types::EncryptedModifiedDictionaryEntriesPage> get_entry_modifications(
    std::string_view lang, std::int32_t schema_version, std::optional<common::Time> since,
    std::optional<std::string> since_id, std::optional<std::string> after, std::int32_t limit) {
  if (lang != "eng" && lang != "jpn") {
    return common::Error(fmt::format("unknown dictionary language {}", lang));
  }
  NEMLO_TRY_ASSIGN(std::string url, joined_url(fmt::format("dictionary/{}/modifications", lang)));
  std::vector<std::pair<std::string, std::string>> query;
  query.emplace_back("schema_version", std::to_string(schema_version));
  if (since) query.emplace_back("since", date::to_iso8601(*since));
  if (since_id) query.emplace_back("since_id", *since_id);
  if (after) query.emplace_back("after", *after);
  // schema_version and limit are present in each query, so the '?' below needs no check for an
  // empty one.
  query.emplace_back("limit", std::to_string(limit));
  url += '?';
  url += http::form_urlencode(query);
  // The lambda may run twice, once per route, and builds a new request from the same url each
  // time.
  NEMLO_TRY_ASSIGN(SentResponse sent, send_request([&url](const http::Client&) {
                     http::Request request;
                     request.url = url;
                     return request;
                   }));
  const http::Response& response = sent.response;
  if (response.status < 200 || response.status > 299) return error_for(response);
  auto page =
      api::types::read_encrypted_modified_dictionary_entries_page(std::string_view(response.body));
  // A body that cannot be read becomes an HTTP decode error naming the URL that answered, which
  // after a redirect differs from the one asked for.
  if (!page.ok()) {
    return http::make_error(http::ErrorKind::kDecode, response.url, page.error().message());
  }
  return page;
}

}  // namespace darurored
