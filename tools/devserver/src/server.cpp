// The development backend's HTTP server: cpp-httplib on loopback, the route modules, request
// recording, fault injection and a log line per request.
//
// Invariants:
// - the server only ever binds a loopback address;
// - every API handler is wrapped: the request is recorded (with its body) and any scripted fault
//   is applied before the route's own handler runs;
// - a "drop" fault finds the server side of the request's connection by its two ports and shuts it
//   down, so the client gets not a byte of answer;
// - no exception leaves a handler: httplib's exception handler answers 500 and logs.
#include "devserver/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "common/log.h"
#include "routes/routes.h"
#include "routes/support.h"

namespace devserver {
namespace {

constexpr const char* kTarget = "devserver";
constexpr std::size_t kMaxRecorded = 1000;  // the newest requests; a long run keeps no more

std::optional<int> socket_port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return std::nullopt;
}

// Shuts down this process's socket whose local and peer ports are those of the request: the
// server's end of the request's connection (the client's end, if in this process, is reversed).
void drop_connection(const httplib::Request& req) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (dirent* item = readdir(fds)) {
    int fd = std::atoi(item->d_name);
    if (fd <= 2 || fd == dirfd(fds)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
      continue;
    }
    if (socket_port(local) == req.local_port && socket_port(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(fds);
}

bool is_loopback(const std::string& host) {
  if (host == "::1" || host == "localhost") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A truncated answer is the route's own, done as usual (a delete happened, a batch was stored),
// with its body announced whole and cut off half-way: the connection drops after the status.
void truncate_answer(httplib::Response& res) {
  auto body = std::make_shared<std::string>(
      res.body.size() >= 2 ? res.body : R"({"entries":[],"metadata":{"limit":100}})");
  if (res.status == 204 || res.status == 304) res.status = 200;
  std::string type = res.get_header_value("Content-Type");
  res.body.clear();
  res.set_content_provider(body->size(), type.empty() ? "application/json" : type,
                           [body](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset == 0) sink.write(body->data(), body->size() / 2);
                             return false;
                           });
}

// Applies a fault; true when it answered (or dropped) the request itself.
bool apply_fault(const Fault& fault, const httplib::Request& req, httplib::Response& res) {
  static constexpr const char* kNames[] = {"status", "delay", "drop", "malformed", "truncated"};
  common::log::info(kTarget, "fault {} on {} {}", kNames[static_cast<int>(fault.kind)], req.method,
                    req.path);
  if (fault.callback) fault.callback();
  if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
  switch (fault.kind) {
    case FaultKind::kDelay:
      return false;
    case FaultKind::kDrop:
      drop_connection(req);
      return true;
    case FaultKind::kMalformed:
      res.status = 200;
      res.set_content("{\"entries\": [ this is not json", "application/json");
      return true;
    case FaultKind::kTruncated:
      return false;  // the route answers first; truncate_answer() then cuts its body
    case FaultKind::kStatus:
      for (const auto& [name, value] : fault.headers) res.set_header(name, value);
      if (fault.status < 200 || fault.status == 204 || fault.status == 304) {
        res.status = fault.status;  // answers that carry no body by definition
      } else if (fault.body.empty()) {
        routes::reply_error(res, fault.status, "injected fault");
      } else {
        res.status = fault.status;
        res.set_content(fault.body, "application/json");
      }
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

struct Server::State {
  Options options;
  std::unique_ptr<Store> store;
  Faults faults;
  DictionaryFeed dictionary;
  UpdateFeed updates;
  httplib::Server http;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable stopped_signal;
  bool stopped = false;
  std::vector<RecordedRequest> requests;
  std::unique_ptr<routes::Context> context;

  void record(const httplib::Request& req) {
    RecordedRequest recorded{req.method, req.path, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
    std::lock_guard lock(mutex);
    if (requests.size() == kMaxRecorded) requests.erase(requests.begin());
    requests.push_back(std::move(recorded));
  }
};

namespace {

// A handler that records the request and applies any scripted fault before the route's own.
routes::Handler recorded(Server::State& state, routes::Handler handler) {
  return
      [&state, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        state.record(req);
        std::optional<Fault> fault = state.faults.take(req.method, req.path);
        if (fault && apply_fault(*fault, req, res)) return;
        handler(req, res);
        if (fault && fault->kind == FaultKind::kTruncated) truncate_answer(res);
      };
}

// Serves `dir`/artifact.bin as described by `dir`/artifact.json.
common::Status load_artifact(DictionaryFeed& feed, const std::string& dir) {
  std::ifstream in(dir + "/artifact.json");
  nlohmann::json info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object() || !info.contains("id") || !info["id"].is_string() ||
      !info.contains("updated_at") || !info["updated_at"].is_string()) {
    return common::Error(fmt::format("cannot read {}/artifact.json", dir));
  }
  auto id = common::Uuid::parse(info["id"].get<std::string>());
  auto time = common::parse_rfc3339(info["updated_at"].get<std::string>());
  if (!id || !time.ok()) return common::Error(fmt::format("invalid {}/artifact.json", dir));
  NEMLO_TRY(feed.set_artifact_file(dir + "/artifact.bin", *id, *time));
  common::log::info(kTarget, "serving dictionary artifact {} from {}", id->to_string(), dir);
  return common::ok();
}

}  // namespace

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const char* end = text.data() + text.size();
  auto [stop, failure] = std::from_chars(text.data(), end, port);
  if (failure != std::errc() || stop != end || port < 0 || port > 65535) return std::nullopt;
  return port;
}

common::Result<std::unique_ptr<Server>> Server::start(Options options) {
  if (!is_loopback(options.host)) {
    return common::Error("the development backend listens on loopback only, not " + options.host);
  }
  if (options.port < 0 || options.port > 65535) {
    return common::Error(fmt::format("port {} is outside 0-65535", options.port));
  }
  auto state = std::make_unique<State>();
  state->options = options;
  NEMLO_TRY_ASSIGN(state->store, Store::open(options.database));
  state->context = std::make_unique<routes::Context>(
      routes::Context{*state->store, options.page_size, state->updates, options.default_user,
                      options.update_key_file});

  State* raw = state.get();
  httplib::Server& http = raw->http;
  routes::Router router(http, options.api_prefix,
                        [raw](routes::Handler h) { return recorded(*raw, std::move(h)); });
  routes::add_api_routes(router, *raw->context);
  routes::add_control_routes(http, *raw->context, raw->faults);
  routes::add_dictionary_routes(router, raw->dictionary);
  routes::add_dictionary_control_routes(http, raw->dictionary);
  if (!options.artifact_dir.empty())
    NEMLO_TRY(load_artifact(raw->dictionary, options.artifact_dir));
  routes::add_web_site_routes(http, router, *raw->context);
  routes::add_crash_report_routes(http, *raw->context);

  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    common::log::info(kTarget, "{} {} -> {}", req.method, req.path, res.status);
  });
  http.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown exception";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        common::log::error(kTarget, "{} {} failed: {}", req.method, req.path, what);
        routes::reply_error(res, 500, "Internal Server Error");
      });
  http.set_payload_max_length(64 * 1024 * 1024);
  http.set_tcp_nodelay(true);

  int port = options.port == 0
                 ? http.bind_to_any_port(options.host)
                 : (http.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port <= 0) {
    return common::Error(fmt::format("cannot listen on {}:{}", options.host, options.port));
  }
  raw->port = port;
  raw->thread = std::thread([raw] {
    raw->http.listen_after_bind();
    std::lock_guard lock(raw->mutex);
    raw->stopped = true;
    raw->stopped_signal.notify_all();
  });
  // A stop that comes before the listening loop has begun would be lost and leave the loop
  // running for ever: return only once it runs (or has already ended).
  while (!raw->http.is_running()) {
    std::unique_lock lock(raw->mutex);
    if (raw->stopped_signal.wait_for(lock, std::chrono::milliseconds(1),
                                     [raw] { return raw->stopped; })) {
      break;
    }
  }
  common::log::info(kTarget, "listening on http://{}:{}{}", options.host, port, options.api_prefix);
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

Server::~Server() {
  stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int Server::port() const {
  return state_->port;
}

std::string Server::origin() const {
  const std::string& host = state_->options.host;
  bool ipv6 = host.find(':') != std::string::npos;
  return fmt::format("http://{}{}{}:{}", ipv6 ? "[" : "", host, ipv6 ? "]" : "", state_->port);
}

std::string Server::api_url() const {
  return origin() + state_->options.api_prefix;
}

Store& Server::store() {
  return *state_->store;
}
Faults& Server::faults() {
  return state_->faults;
}
DictionaryFeed& Server::dictionary() {
  return state_->dictionary;
}

UpdateFeed& Server::updates() {
  return state_->updates;
}

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void Server::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

void Server::wait() {
  std::unique_lock lock(state_->mutex);
  state_->stopped_signal.wait(lock, [this] { return state_->stopped; });
}

void Server::stop() {
  state_->dictionary.release_stalls();
  state_->http.stop();
}

}  // namespace devserver
