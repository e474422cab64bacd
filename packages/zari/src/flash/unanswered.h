// Whether a request of a sync worker failed without a whole answer from the backend: it could not
// be sent or connected, the backend stayed silent past the client's stall limit, or its answer
// broke off. The requests after it would most likely wait out the same silence one after another,
// so a worker ends at the first one and leaves the rest for the next run. An answer with an error
// status (a refusal, an overloaded backend) is an answer. Private to the sync workers; a pure
// function, safe from any thread.
#pragma once

#include "common/error.h"
#include "darurored/http/client.h"

namespace zari::flash {

inline bool went_unanswered(const common::Error& error) {
  const darurored::http::HttpError* http = darurored::http::find_http_error(error);
  return http != nullptr && (http->kind == darurored::http::ErrorKind::kRequest ||
                             http->kind == darurored::http::ErrorKind::kBody);
}

}  // namespace zari::flash
