// The modification pages shared by cards and reviews: "since" (RFC 3339) and "after" (a cursor)
// from the query, {"entries": [...], "metadata": {"after"?, "limit"}} as the answer.
#pragma once

#include <functional>

#include "routes/support.h"

namespace devserver::routes {

using PageFetch = std::function<common::Result<ModificationPage>(
    const std::string& user_id, std::optional<common::Time> since, std::int64_t after, int limit)>;

void serve_modifications(Context& context, const httplib::Request& req, httplib::Response& res,
                         const PageFetch& fetch);

}  // namespace devserver::routes
