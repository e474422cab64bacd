// The HTTP client on libcurl: one easy handle per transfer, one share handle per Client.
//
// Invariants:
// - every CURL*, CURLSH* and curl_slist* is owned by a unique_ptr and freed on every path;
// - no exception leaves a libcurl callback: the callbacks only append to buffers and call the
//   body sink, whose failure is stored and turned into CURLE_WRITE_ERROR;
// - a failure is a connect error only when no connection was established, and a body error only
//   once a status line of the final answer has arrived;
// - redirects are followed here, not by libcurl, so that each hop's scheme and host are checked and
//   the Authorization header is dropped as soon as a hop leaves the first origin.
#include "darurored/http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <strings.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "darurored/http/url.h"
#include "nemlo/build_settings.h"

namespace darurored::http {
namespace {

constexpr int kMaxRedirects = 10;
std::atomic<long> g_stall_seconds{kDefaultStallLimit.count()};

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_connect_code(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

std::string_view kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kBuilder:
      return "builder error";
    case ErrorKind::kRequest:
      return "error sending request";
    case ErrorKind::kRedirect:
      return "error following redirect";
    case ErrorKind::kStatus:
      return "HTTP status error";
    case ErrorKind::kBody:
      return "error reading response body";
    case ErrorKind::kDecode:
      return "error decoding response body";
    case ErrorKind::kUpgrade:
      return "error upgrading connection";
  }
  return "HTTP error";
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the callbacks of one transfer collect.
struct Transfer {
  const Request* request = nullptr;
  Response response;
  bool got_status = false;
  bool answered = false;  // ended after the headers of an answer the status alone decides
  std::optional<common::Error> sink_error;
};

// At the blank line that ends a final answer's headers: whether the status alone answers.
bool answered_by_status(const Transfer& transfer) {
  const Response& response = transfer.response;
  if (!transfer.request->answered_by_status || response.status < 200) return false;
  if (is_redirect_status(response.status) && response.header("location")) return false;
  return transfer.request->answered_by_status(response.status);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer's headers are replaced by the next answer's.
    transfer->response.headers.clear();
    transfer->got_status = true;
    auto blank = line.find(' ');
    if (blank != std::string_view::npos) {
      transfer->response.status = std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
    }
    return size * count;
  }
  if (line.empty() && transfer->got_status && answered_by_status(*transfer)) {
    transfer->answered = true;
    return 0;  // ends the transfer here; perform_hop reports the answer
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  Header header;
  for (char c : line.substr(0, colon)) {
    header.name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  header.value = std::string(value);
  transfer->response.headers.push_back(std::move(header));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  const Response& response = transfer->response;
  bool redirect_hop = is_redirect_status(response.status) && response.header("location");
  if (redirect_hop) return length;  // a hop's body is never anyone's answer
  if (!transfer->request->body_sink) {
    transfer->response.body.append(data, length);
    return length;
  }
  auto bytes = common::ByteView(reinterpret_cast<const std::uint8_t*>(data), length);
  common::Status status = transfer->request->body_sink(response, bytes);
  if (!status.ok()) {
    transfer->sink_error = std::move(status).error();
    return 0;
  }
  return length;
}

common::Status check_request(const Request& request) {
  if (request.url.empty()) return make_error(ErrorKind::kBuilder, "", "empty URL");
  for (const Header& header : request.headers) {
    if (header.name.empty() || has_line_break(header.name) || has_line_break(header.value) ||
        header.name.find(':') != std::string::npos) {
      bool printable_name = !has_line_break(header.name);
      return make_error(ErrorKind::kBuilder, request.url,
                        fmt::format("header {} has an invalid name or a line break in its value",
                                    printable_name ? header.name : "(unprintable)"));
    }
  }
  if (has_line_break(request.method) || request.method.empty()) {
    return make_error(ErrorKind::kBuilder, request.url, "invalid method");
  }
  return common::ok();
}

// A redirect target we follow: https, or loopback over http in development builds.
common::Status check_redirect_target(const UrlParts& target, const std::string& url) {
  if (target.scheme == "https") return common::ok();
  if (nemlo::build::kDevelopmentBuild && target.scheme == "http" && is_loopback_host(target.host)) {
    return common::ok();
  }
  return make_error(ErrorKind::kRedirect, url, "redirect to a URL that is not https refused");
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

common::Error make_error(ErrorKind kind, std::string url, std::string_view cause, bool connect) {
  std::string message = fmt::format("{} for url ({})", kind_text(kind), url);
  if (!cause.empty()) message += fmt::format(": {}", cause);
  return common::Error::with(HttpError{kind, connect, std::move(url)}, std::move(message));
}

const HttpError* find_http_error(const common::Error& error) {
  return error.find<HttpError>();
}

Request& Request::json(std::string text) {
  body = std::move(text);
  return header("Content-Type", "application/json");
}

Request& Request::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

const std::string* Response::header(std::string_view lower_name) const {
  for (const Header& h : headers) {
    if (h.name == lower_name) return &h.value;
  }
  return nullptr;
}

void set_stall_limit(std::chrono::seconds limit) {
  g_stall_seconds.store(static_cast<long>(limit.count()), std::memory_order_relaxed);
}
std::chrono::seconds stall_limit() {
  return std::chrono::seconds(g_stall_seconds.load(std::memory_order_relaxed));
}

// The share handle and its locks; libcurl calls lock/unlock from any transfer's thread. Changing
// the resolve overrides starts a new share (new connections); transfers still running keep theirs.
struct Client::Shared {
  struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
  };
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  mutable std::mutex mutex;  // guards share and resolve
  std::shared_ptr<CURLSH> share;
  std::vector<std::string> resolve;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  std::shared_ptr<CURLSH> new_share() {
    std::shared_ptr<CURLSH> handle(curl_share_init(), ShareDeleter());
    if (!handle) std::abort();  // creating a client is infallible by contract
    curl_share_setopt(handle.get(), CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(handle.get(), CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(handle.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return handle;
  }
};

Client::Client(ClientOptions options) : options_(options), shared_(std::make_unique<Shared>()) {
  global_init();
  shared_->share = shared_->new_share();
}

Client::~Client() = default;

void Client::set_resolve_overrides(std::vector<std::string> entries) {
  std::shared_ptr<CURLSH> fresh = shared_->new_share();
  std::lock_guard lock(shared_->mutex);
  shared_->resolve = std::move(entries);
  shared_->share = std::move(fresh);
}

namespace {

// One hop: sends `request` as it stands on a fresh easy handle over the client's share.
common::Result<Response> perform_hop(CURLSH* share, const ClientOptions& options,
                                     const std::vector<std::string>& resolve,
                                     const Request& request, std::string* redirect_url) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return make_error(ErrorKind::kBuilder, request.url, "cannot create a transfer");
  CURL* h = easy.get();
  std::array<char, CURL_ERROR_SIZE> error_text{};
  Transfer transfer;
  transfer.request = &request;

  HeaderList headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const Header& header : request.headers) add_header(header.name + ": " + header.value);
  add_header("Expect:");  // no 100-continue round trip
  HeaderList resolve_list;
  for (const std::string& entry : resolve) {
    curl_slist* next = curl_slist_append(resolve_list.get(), entry.c_str());
    if (next) {
      resolve_list.release();
      resolve_list.reset(next);
    }
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text.data());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  long stall_seconds = request.stall_limit ? static_cast<long>(request.stall_limit->count())
                                           : g_stall_seconds.load(std::memory_order_relaxed);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectLimit.count()));
  if (resolve_list) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve_list.get());
  if (options.bind_ipv4_any) {
    curl_easy_setopt(h, CURLOPT_INTERFACE, "host!0.0.0.0");
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  }
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK && transfer.answered) {
    transfer.response.url = request.url;
    return std::move(transfer.response);
  }
  if (code != CURLE_OK) {
    if (transfer.sink_error) {
      return std::move(*transfer.sink_error)
          .context(fmt::format("{} for url ({})", kind_text(ErrorKind::kBody), request.url));
    }
    std::string cause = curl_easy_strerror(code);
    if (error_text[0] != '\0') cause += fmt::format(" ({})", error_text.data());
    // A time-out before a byte of the request went out is a failure to connect; a reused
    // connection has no connect time of its own, so the bytes sent tell it apart.
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    bool connect = is_connect_code(code) ||
                   (code == CURLE_OPERATION_TIMEDOUT && request_bytes == 0 && !transfer.got_status);
    ErrorKind kind = ErrorKind::kRequest;
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
      kind = ErrorKind::kBuilder;
    } else if (transfer.got_status && !connect) {
      kind = ErrorKind::kBody;
    }
    return make_error(kind, request.url, cause, connect);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  transfer.response.url = request.url;
  char* location = nullptr;
  if (is_redirect_status(status) &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    *redirect_url = location;
  }
  return std::move(transfer.response);
}

}  // namespace

common::Result<Response> Client::perform(const Request& original) const {
  NEMLO_TRY(check_request(original));
  auto origin = parse_url(original.url);
  if (!origin.ok()) return make_error(ErrorKind::kBuilder, original.url, origin.error().message());
  std::vector<std::string> resolve;
  std::shared_ptr<CURLSH> share;  // held until this request's last transfer is gone
  {
    std::lock_guard lock(shared_->mutex);
    resolve = shared_->resolve;
    share = shared_->share;
  }

  Request request = original;
  for (int hop = 0;; ++hop) {
    std::string redirect_url;
    NEMLO_TRY_ASSIGN(Response response,
                     perform_hop(share.get(), options_, resolve, request, &redirect_url));
    if (redirect_url.empty()) return response;
    if (hop == kMaxRedirects) {
      return make_error(ErrorKind::kRedirect, request.url, "too many redirects");
    }
    auto target = parse_url(redirect_url);
    if (!target.ok())
      return make_error(ErrorKind::kRedirect, redirect_url, target.error().message());
    NEMLO_TRY(check_redirect_target(*target, redirect_url));
    if (!same_origin(*target, *origin)) {
      std::erase_if(request.headers, [](const Header& header) {
        return strcasecmp(header.name.c_str(), "authorization") == 0;
      });
    }
    bool becomes_get =
        response.status == 303 ||
        ((response.status == 301 || response.status == 302) && request.method == "POST");
    if (becomes_get && request.method != "HEAD") {
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const Header& header) {
        return strcasecmp(header.name.c_str(), "content-type") == 0;
      });
    }
    request.url = std::move(redirect_url);
  }
}

}  // namespace darurored::http
