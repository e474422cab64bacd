// The dictionary routes: GET dictionary/artifact (the encrypted artifact, streamed from memory or
// from its file, with or without Content-Length) and GET dictionary/{lang}/modifications (pages of
// encrypted modified entries); and the controls under /__dev/dictionary that post changes and set
// how the artifact is served.
#include <fcntl.h>
#include <unistd.h>

#include "devserver/dictionary_feed.h"
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Upper bound on the page size a client may ask for: a "limit" of 1000 passes and 1001 is answered
// with 422.
constexpr int kMaxLimit = 1000;

// Writes the artifact from `offset` on, at most one piece per call; stalls when told to.
bool send_piece(const ServedArtifact& artifact, const ArtifactServing& serving,
                DictionaryFeed& feed, std::uint64_t offset, httplib::DataSink& sink) {
  // Checked before anything is read, so a stall point of 0 sends the headers and then no body byte
  // at all.
  if (serving.stall_after && offset >= *serving.stall_after) {
    // Keep the connection open and silent until the client gives up or the server stops.
    while (sink.is_writable() && !feed.wait_stall(std::chrono::milliseconds(100))) {
    }
    // Returning false makes httplib drop the connection, so the client sees a broken transfer and
    // not a complete one.
    return false;
  }
  // The end is cut to the body size and then to the stall point. With a body of 100000 bytes and
  // pieces of 65536, offset 0 sends 65536 bytes and offset 65536 sends the last 34464; a stall
  // point of 70000 shortens that second piece to 4464. The difference below can't go negative,
  // because an offset at or past the stall point has already returned.
  std::uint64_t end = std::min<std::uint64_t>(artifact.body.size, offset + serving.piece_size);
  if (serving.stall_after) end = std::min(end, *serving.stall_after);
  std::size_t length = static_cast<std::size_t>(end - offset);
  if (artifact.body.bytes) {
    return sink.write(artifact.body.bytes->data() + offset, length);
  }
  // The file is opened anew for each piece and read at an absolute offset, so no descriptor or
  // file position has to survive between provider calls.
  std::string buffer(length, '\0');
  int fd = ::open(artifact.body.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t read = ::pread(fd, buffer.data(), length, static_cast<off_t>(offset));
  ::close(fd);
  // A short read, as when the file shrank since its size was taken, ends the transfer; otherwise
  // the zero bytes left in the buffer would go out as artifact data.
  if (read != static_cast<ssize_t>(length)) return false;
  return sink.write(buffer.data(), length);
}

void serve_artifact(DictionaryFeed& feed, const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("schema_version") != "3") {
    return reply_error(res, 422, "unsupported schema_version");
  }
  std::optional<ServedArtifact> artifact = feed.artifact();
  if (!artifact) return reply_error(res, 404, "Not Found");
  // A copy of the settings taken once per request: a later change through the control route
  // affects new downloads, not one already under way.
  ArtifactServing serving = feed.serving();
  res.status = 200;
  // httplib calls the provider after this handler has returned, so the lambda shares ownership of
  // the artifact. The feed is captured by reference only and must outlive every transfer.
  auto shared = std::make_shared<ServedArtifact>(std::move(*artifact));
  if (shared->body.size == 0) {  // a provider is never asked for nothing
    res.set_content("", "application/octet-stream");
    return;
  }
  if (serving.content_length) {
    res.set_content_provider(
        static_cast<std::size_t>(shared->body.size), "application/octet-stream",
        [shared, serving, &feed](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return send_piece(*shared, serving, feed, offset, sink);
        });
    return;
  }
  // The chunked provider tracks its own position here. The count is shared and not a plain
  // captured value, so it persists from call to call and across copies of the lambda.
  auto sent = std::make_shared<std::uint64_t>(0);
  res.set_chunked_content_provider(
      "application/octet-stream",
      [shared, serving, sent, &feed](std::size_t, httplib::DataSink& sink) {
        // Without a Content-Length, done() is what tells the client that the body is complete.
        if (*sent >= shared->body.size) {
          sink.done();
          return true;
        }
        std::uint64_t before = *sent;
        *sent = std::min<std::uint64_t>(shared->body.size, before + serving.piece_size);
        // Keeps the count in step with what send_piece() sends. With a stall point of 100000 and
        // pieces of 65536 it goes 0, 65536, 100000 and then stays there, so the next call passes
        // 100000 and stalls.
        if (serving.stall_after) *sent = std::min(*sent, std::max(before, *serving.stall_after));
        return send_piece(*shared, serving, feed, before, sink);
      });
}

void serve_page(DictionaryFeed& feed, const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("schema_version") != "3") {
    return reply_error(res, 422, "unsupported schema_version");
  }
  std::string lang = req.matches[1];
  int limit = 500;
  if (req.has_param("limit")) {
    try {
      // stoi throws both for text that doesn't start with a number and for one too large for int;
      // either becomes a 422.
      limit = std::stoi(req.get_param_value("limit"));
    } catch (...) {
      return reply_error(res, 422, "invalid limit");
    }
  }
  if (limit < 1 || limit > kMaxLimit) return reply_error(res, 422, "invalid limit");
  // "after" wins over "since" when both are given. With neither, the start stays empty and is
  // passed on to the feed as such.
  std::optional<FeedPosition> start;
  if (req.has_param("after")) {
    start = DictionaryFeed::parse_cursor(req.get_param_value("after"));
    if (!start) return reply_error(res, 422, "invalid after");
  } else if (req.has_param("since")) {
    auto since = common::parse_rfc3339(req.get_param_value("since"));
    if (!since.ok()) return reply_error(res, 422, "invalid since");
    // A missing "since_id" reads as an empty string, so "since" alone is accepted.
    start = FeedPosition{common::to_unix_micros(*since), req.get_param_value("since_id")};
  }
  auto page = feed.page(lang, start, limit);
  if (!page.ok()) return reply_store_error(res, page.error());
  reply_json(res, 200, *page);
}

}  // namespace

void add_dictionary_routes(Router& router, DictionaryFeed& feed) {
  router.get("/dictionary/artifact", [&feed](const httplib::Request& req, httplib::Response& res) {
    serve_artifact(feed, req, res);
  });
  router.get(
      R"(/dictionary/(eng|jpn)/modifications)",
      [&feed](const httplib::Request& req, httplib::Response& res) { serve_page(feed, req, res); });
}

// Mounted on the server itself and not through the Router, so these paths carry no API prefix and
// skip the handler wrapper.
void add_dictionary_control_routes(httplib::Server& server, DictionaryFeed& feed) {
  // {"entries": [wire entries]}: modifications that the pages then list.
  server.Post("/__dev/dictionary/changes",
              [&feed](const httplib::Request& req, httplib::Response& res) {
                auto body = object_body(req, res);
                if (!body) return;
                common::Status added = feed.add_changes(body->value("entries", Json()));
                if (!added.ok()) return reply_error(res, 422, added.error().message());
                res.status = 204;
              });
  server.Delete("/__dev/dictionary/changes",
                [&feed](const httplib::Request&, httplib::Response& res) {
                  feed.clear_changes();
                  res.status = 204;
                });
  // {"content_length": bool, "piece_size": n, "stall_after": n or null}
  server.Post("/__dev/dictionary/serving",
              [&feed](const httplib::Request& req, httplib::Response& res) {
                auto body = object_body(req, res);
                if (!body) return;
                // Starts from fresh settings on each call, so a member left out of the body goes
                // back to its default instead of keeping its earlier value.
                ArtifactServing serving;
                serving.content_length = body->value("content_length", true);
                serving.piece_size = body->value("piece_size", std::size_t{65536});
                // A piece of 0 bytes would never move the transfer forward.
                if (serving.piece_size == 0) return reply_error(res, 422, "invalid piece_size");
                // Null, a negative number or any other type leaves the stall point unset, without
                // an error.
                if (body->contains("stall_after") && (*body)["stall_after"].is_number_unsigned()) {
                  serving.stall_after = (*body)["stall_after"].get<std::uint64_t>();
                }
                feed.set_serving(serving);
                res.status = 204;
              });
}

}  // namespace devserver::routes
