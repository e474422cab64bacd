// The HTTP client beneath the backend API: libcurl easy transfers over one shared connection cache.
//
// A Client is created once and shared: each Client keeps its own pool of connections (and its DNS
// and TLS session caches), and perform() may be called from any number of threads at once. A
// Request is a plain value describing one complete request; perform() sends it, follows redirects
// (to https only, or to loopback over http in development builds; the Authorization header never
// goes to another host) and reads the whole answer. No time-out is set on a whole transfer, but a
// connection that transfers nothing for the stall limit (30 s) fails as a body or send error, and
// one that is not made within the connect limit (30 s) fails as a request error: an API answer that
// has not begun by then is not coming, and a sync pass must not wait on a silent backend for long.
//
// Failures are common::Error values carrying an HttpError detail, whose kind tells them apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"

namespace darurored::http {

// What an HTTP-client failure was doing when it failed.
enum class ErrorKind {
  kBuilder,   // the request could not be built (bad URL, bad header value)
  kRequest,   // sending it failed (connect errors are kRequest with `connect` set)
  kRedirect,  // a redirect was refused or there were too many
  kStatus,    // an error status turned into an error (not used by the API client)
  kBody,      // reading the answer body failed
  kDecode,    // the body did not decode into the expected record
  kUpgrade,   // a protocol upgrade failed (not used by the API client)
};

// The detail every HTTP-client error carries.
struct HttpError {
  ErrorKind kind = ErrorKind::kRequest;
  bool connect = false;  // the connection could not be made at all (name, refused, TLS handshake)
  std::string url;
};

// Makes an HTTP-client error: "{what} for url ({url}): {cause}" (the cause left out when empty).
common::Error make_error(ErrorKind kind, std::string url, std::string_view cause,
                         bool connect = false);
// The HttpError detail of the outermost link that has one, or nullptr.
const HttpError* find_http_error(const common::Error& error);

struct Header {
  std::string name;
  std::string value;
};

struct Response;
// Receives answer body bytes as they arrive, with the answer's status and headers so far (its body
// stays empty); an error aborts the transfer.
using BodySink = std::function<common::Status(const Response& head, common::ByteView chunk)>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as is; set a Content-Type header with it
  BodySink body_sink;               // when set, the body goes here and Response::body stays empty
  // Seconds without a byte after which this transfer fails; none: the client's stall limit.
  std::optional<std::chrono::seconds> stall_limit;
  // When set and true for the final answer's status, the transfer ends once its headers are in:
  // the body is never read, so a dropped or stalled body cannot fail an answer already given.
  std::function<bool(int status)> answered_by_status;

  // Sets the body as JSON text with the content type "application/json".
  Request& json(std::string text);
  Request& header(std::string name, std::string value);
};

struct Response {
  int status = 0;
  std::string url;              // the URL that answered, after redirects
  std::vector<Header> headers;  // names in lower case
  std::string body;

  // The first header of that (lower-case) name, or nullptr.
  const std::string* header(std::string_view lower_name) const;
};

struct ClientOptions {
  // Bind sockets to the IPv4 unspecified address, so only IPv4 addresses are ever connected.
  bool bind_ipv4_any = false;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  const ClientOptions& options() const { return options_; }

  // Sends the request and reads the whole answer (of any status), or fails with an HttpError.
  common::Result<Response> perform(const Request& request) const;

  // Test and tool hooks: host:port:address entries that replace name resolution for this client.
  void set_resolve_overrides(std::vector<std::string> entries);

 private:
  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// Seconds without any transfer after which a connection counts as stalled (kDefaultStallLimit
// unless a test sets another).
inline constexpr std::chrono::seconds kDefaultStallLimit{30};
// Seconds a connection may take to be made.
inline constexpr std::chrono::seconds kConnectLimit{30};
void set_stall_limit(std::chrono::seconds limit);
std::chrono::seconds stall_limit();

}  // namespace darurored::http
