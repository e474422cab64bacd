// The crash-report client: the process-wide hub, its sender thread, the HTTP transport, the
// scrubbing of secrets and the handlers for uncaught exceptions and fatal signals.
//
// Invariants: a report is scrubbed when it is built, before it is queued or written anywhere; the
// hub's state is one shared Client swapped under a mutex, so a capture racing with the end of the
// Guard either queues on the old client (sent or dropped at its flush) or sees an inactive hub;
// the signal handler only calls async-signal-safe functions on a buffer prepared by init().
#include "common/crash_report.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "common/clock.h"
#include "common/json.h"
#include "nemlo/build_settings.h"

namespace common::crash_report {
namespace {

// A capture builds its Report on the calling thread, from the tags of the active Client overlaid
// with that thread's scopes, and queues it; the Client's single sender thread passes it to the
// Transport. init() publishes the Client in g_client and the Guard takes it out again, each
// stopping the Client it displaced. Fatal signals bypass the queue: their handler writes prepared
// text to a file in crash_dir, which the next init() turns into a report.
constexpr const char* kRedacted = "[redacted]";
constexpr const char* kPendingFile = "pending-crash.json";

// ---- scrubbing

struct Rule {
  std::regex pattern;
  std::string replacement;
};

const std::vector<Rule>& scrub_rules() {
  static const std::vector<Rule> rules = [] {
    const auto flags = std::regex::ECMAScript | std::regex::icase;
    std::vector<Rule> out;
    // The value of an Authorization header: its scheme word and credentials.
    out.push_back(
        {std::regex(R"re((authorization"?\s*[:=]\s*"?)(?:[a-z]+\s+)?[^\s",;}]+)re", flags),
         std::string("$1") + kRedacted});
    out.push_back({std::regex(R"re((bearer\s+)[A-Za-z0-9\-._~+/=]+)re", flags),
                   std::string("$1") + kRedacted});
    // user (and password) before the host of a URL.
    out.push_back({std::regex(R"re(([a-z][a-z0-9+.\-]*://)[^/?#@\s"]*@)re", flags),
                   std::string("$1") + kRedacted + "@"});
    // Secrets passed as query or form parameters.
    out.push_back(
        {std::regex(
             R"re(([?&;\s]|^)((?:code|state|verifier|token|access_token|refresh_token|password)=)[^&#\s"']*)re",
             flags),
         std::string("$1$2") + kRedacted});
    // ... or as JSON members.
    out.push_back(
        {std::regex(
             R"re(("(?:code|verifier|token|access_token|refresh_token|password)"\s*:\s*")(?:[^"\\]|\\.)*")re",
             flags),
         std::string("$1") + kRedacted + "\""});
    // E-mail addresses, the one piece of personal data an error text may carry.
    out.push_back(
        {std::regex(R"re([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})re", flags), kRedacted});
    return out;
  }();
  return rules;
}

// ---- the client

std::string random_event_id() {
  unsigned char bytes[16] = {};
  // If OpenSSL has no random bytes to give, random_device fills in, so an id is still made: 16
  // bytes, 32 hex digits.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device random;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  }
  std::string out;
  for (unsigned char byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

// The mutex guards pending, in_flight, stopping and options.tags. The release and the transport
// are read without it, so they must not change once the sender runs.
struct Client {
  explicit Client(Options opts) : options(std::move(opts)) {}

  void start() {
    sender = std::thread([this] { run(); });
  }

  void queue(Report report) {
    {
      std::lock_guard lock(mutex);
      // After stop() no thread would take the report, so it is dropped here.
      if (stopping) return;
      pending.push_back(std::move(report));
    }
    wake.notify_all();
  }

  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // A report leaves pending before it is sent, so an empty queue alone would not mean that
    // everything went out; in_flight covers the one being sent. The result is false when the
    // timeout passes first.
    return idle.wait_for(lock, timeout, [this] { return pending.empty() && in_flight == 0; });
  }

  // The timeout bounds only the flush. Reports still queued after it are discarded, but the join
  // waits for a send already under way to return.
  void stop(std::chrono::milliseconds timeout) {
    flush(timeout);
    {
      std::lock_guard lock(mutex);
      stopping = true;
      pending.clear();
    }
    wake.notify_all();
    if (sender.joinable()) sender.join();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stopping || !pending.empty(); });
      if (stopping) return;
      Report report = std::move(pending.front());
      pending.pop_front();
      ++in_flight;
      // The lock is released during the send, so captures on other threads do not wait for the
      // network.
      lock.unlock();
      // A failed send is dropped: reporting must never grow without bound or block the program.
      (void)options.transport->send(report);
      lock.lock();
      --in_flight;
      idle.notify_all();
    }
  }

  Tags tags_snapshot() {
    std::lock_guard lock(mutex);
    return options.tags;
  }

  Options options;
  std::thread sender;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Report> pending;
  int in_flight = 0;
  bool stopping = false;
};

std::mutex g_client_mutex;
std::shared_ptr<Client> g_client;  // guarded by g_client_mutex
// Each thread sees only its own scopes, so they need no lock, and a new thread starts with none.
thread_local std::vector<Tags> t_scopes;

// The returned pointer keeps the Client alive for the caller even if init() or the Guard swaps it
// out meanwhile.
std::shared_ptr<Client> active_client() {
  std::lock_guard lock(g_client_mutex);
  return g_client;
}

Report make_report(Client& client, std::vector<std::string> messages, std::string_view level) {
  Report report;
  report.event_id = random_event_id();
  report.timestamp = clock::now();
  report.level = std::string(level);
  report.release = client.options.release;
  report.tags = client.tags_snapshot();
  // Scopes are applied from the outermost to the innermost, so the innermost wins: a tag set to 1
  // on the client, 2 in the outer scope and 3 in the inner one is reported as 3.
  for (const Tags& scope : t_scopes) {
    for (const auto& [key, value] : scope) report.tags[key] = value;
  }
  for (std::string& message : messages) message = scrub(message);
  report.messages = std::move(messages);
  return report;
}

// ---- fatal signals and uncaught exceptions

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The pending-report path and the report's text around the signal number, ready before any crash.
char g_pending_path[4096] = {};
char g_report_head[8192] = {};
char g_report_tail[64] = {};
volatile std::sig_atomic_t g_handling = 0;
std::terminate_handler g_previous_terminate = nullptr;

// Loops because write() may take only part of the text. A failure ends it silently, as a signal
// handler has no one to tell.
void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

extern "C" void on_fatal_signal(int signal_number) {
  // An empty path means that no report was prepared. g_handling keeps a second fatal signal from
  // truncating the file the first one is writing.
  if (g_handling == 0 && g_pending_path[0] != '\0') {
    g_handling = 1;
    const int fd = ::open(g_pending_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char number[16];
      // The digits are filled in from the end of the buffer, since formatting functions are not
      // async-signal-safe: signal 11 puts '1' at 14 and at 13, and the text starts at 13.
      int at = sizeof number - 1;
      number[at] = '\0';
      int value = signal_number;
      do {
        number[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value > 0 && at > 0);
      write_all(fd, g_report_head);
      write_all(fd, number + at);
      write_all(fd, g_report_tail);
      ::close(fd);
    }
  }
  // With the default action restored, raising the signal again ends the process by that signal, so
  // its parent sees the true cause.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the type and the message are got out of an exception_ptr.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  // The exception_ptr named current is out of scope here, so this calls the function that returns
  // the hub. The flush gives the sender thread up to two seconds before the process ends.
  current().capture_message(what, "fatal");
  current().flush(std::chrono::seconds(2));
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Runs once per installation, so the head holds the tags given to init(); tags set later do not
// reach a signal report. A path or head too long for its buffer leaves the buffers as they were.
void prepare_signal_report(const Options& options) {
  const std::string path = (options.crash_dir / kPendingFile).string();
  if (path.size() >= sizeof g_pending_path) return;
  nlohmann::json head = {{"release", options.release}, {"tags", options.tags}};
  // The head is the JSON object without its closing brace, then the signal number and the tail.
  std::string text = head.dump();
  // With signal 11 the file reads {"release":"...","tags":{},"signal":11} and a newline.
  text.pop_back();
  text += ",\"signal\":";
  if (text.size() >= sizeof g_report_head) return;
  std::memcpy(g_report_head, text.c_str(), text.size() + 1);
  std::memcpy(g_report_tail, "}\n", 3);
  // The path is copied last because the handler takes a non-empty path as the sign that head and
  // tail are ready.
  std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
}

void install_handlers(const Options& options) {
  if (!options.crash_dir.empty()) {
    prepare_signal_report(options);
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // The disposition falls back to the default on entry, so the same fault inside the handler
    // ends the process instead of recursing.
    action.sa_flags = SA_RESETHAND;
    for (int signal_number : kFatalSignals) ::sigaction(signal_number, &action, nullptr);
  }
  std::terminate_handler previous = std::set_terminate(on_terminate);
  // A second init() gets on_terminate itself back; storing that would make it call itself without
  // end.
  if (previous != on_terminate) g_previous_terminate = previous;
}

// A report that a fatal signal left behind at the last run, queued and removed.
void send_pending_report(Client& client) {
  if (client.options.crash_dir.empty()) return;
  const std::filesystem::path path = client.options.crash_dir / kPendingFile;
  std::ifstream in(path);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const nlohmann::json saved = json::parse(text.str());
  if (!saved.is_object() || !saved.value("signal", nlohmann::json()).is_number_integer()) return;
  Report report =
      make_report(client, {fmt::format("fatal signal {}", saved["signal"].get<int>())}, "fatal");
  if (saved.value("release", nlohmann::json()).is_string()) report.release = saved["release"];
  client.queue(std::move(report));
}

// ---- HTTP

class HttpTransport : public Transport {
 public:
  explicit HttpTransport(std::string endpoint) : endpoint_(std::move(endpoint)) {}

  Status send(const Report& report) override {
    const std::string body = to_json(report).dump();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Error("crash report: no HTTP handle");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, endpoint_.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the data, so body must live until the transfer is
    // done.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10'000L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable off the main thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // Claims the whole answer as consumed and discards it; without a callback libcurl would print
    // it to stdout.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
      return Error(fmt::format("crash report: sending failed: {}", curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl_easy_perform() also succeeds when the server answers with an error status, so the
    // status is checked apart.
    if (status < 200 || status > 299) {
      return Error(fmt::format("crash report: endpoint answered {}", status));
    }
    return ok();
  }

 private:
  std::string endpoint_;
};

}  // namespace

// Each rule works on the output of the one before it.
std::string scrub(std::string_view text) {
  std::string out(text);
  for (const Rule& rule : scrub_rules())
    out = std::regex_replace(out, rule.pattern, rule.replacement);
  return out;
}

std::string release_name(std::string_view version, std::string_view platform) {
  return fmt::format("v{}-{}", version, platform);
}

// The messages keep their order as entries of exception.values. Braced lists of pairs that start
// with a string become JSON objects.
nlohmann::json to_json(const Report& report) {
  nlohmann::json values = nlohmann::json::array();
  for (const std::string& message : report.messages) {
    values.push_back({{"type", "Error"}, {"value", message}});
  }
  return {{"event_id", report.event_id},
          {"timestamp", format_rfc3339(report.timestamp)},
          {"level", report.level},
          {"release", report.release},
          {"platform", "native"},
          {"tags", report.tags},
          {"exception", {{"values", std::move(values)}}}};
}

std::string_view builtin_endpoint() {
  return nemlo::build::kCrashEndpoint;
}

std::shared_ptr<Transport> http_transport(std::string endpoint) {
  return std::make_shared<HttpTransport>(std::move(endpoint));
}

Status RecordingTransport::send(const Report& report) {
  // Reports may arrive on a client's sender thread while another thread reads them, hence the lock
  // here and the copy that reports() returns.
  std::lock_guard lock(mutex_);
  reports_.push_back(report);
  return ok();
}

std::vector<Report> RecordingTransport::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void RecordingTransport::clear() {
  std::lock_guard lock(mutex_);
  reports_.clear();
}

Guard init(Options options) {
  if (!options.transport) return Guard(false);
  // Read before options is moved into the client.
  const bool handlers = options.install_handlers;
  auto client = std::make_shared<Client>(std::move(options));
  if (handlers) install_handlers(client->options);
  client->start();
  // Queued before the client is published, so a crash of the last run goes out ahead of new
  // captures.
  send_pending_report(*client);
  std::shared_ptr<Client> previous;
  {
    std::lock_guard lock(g_client_mutex);
    previous = std::exchange(g_client, client);
  }
  // Stopped outside g_client_mutex, as the flush may take seconds and captures need that mutex.
  if (previous) previous->stop(std::chrono::seconds(2));
  return Guard(true);
}

Guard::~Guard() {
  if (!active_) return;
  std::shared_ptr<Client> client;
  {
    std::lock_guard lock(g_client_mutex);
    // Taken out first, so new captures find no client while the old one drains.
    client = std::exchange(g_client, nullptr);
  }
  if (client) client->stop(std::chrono::seconds(2));
}

bool Hub::is_active() const {
  return active_client() != nullptr;
}

void Hub::push_scope() {
  t_scopes.emplace_back();
}

void Hub::pop_scope() {
  if (!t_scopes.empty()) t_scopes.pop_back();
}

void Hub::set_tag(std::string key, std::string value) {
  // Inside a scope the tag lasts until pop_scope() and applies to this thread. Outside one it
  // joins the client's tags, for all threads; without a client it is dropped.
  if (!t_scopes.empty()) {
    t_scopes.back()[std::move(key)] = std::move(value);
    return;
  }
  if (auto client = active_client()) {
    std::lock_guard lock(client->mutex);
    client->options.tags[std::move(key)] = std::move(value);
  }
}

// Each link of the error's chain becomes one message. An empty id means that no client was active.
std::string Hub::capture_error(const Error& error) {
  auto client = active_client();
  if (!client) return {};
  std::vector<std::string> messages;
  for (const Error::Link& link : error.links()) messages.push_back(link.message);
  Report report = make_report(*client, std::move(messages), "error");
  std::string id = report.event_id;
  client->queue(std::move(report));
  return id;
}

std::string Hub::capture_message(std::string_view message, std::string_view level) {
  auto client = active_client();
  if (!client) return {};
  Report report = make_report(*client, {std::string(message)}, level);
  std::string id = report.event_id;
  client->queue(std::move(report));
  return id;
}

bool Hub::flush(std::chrono::milliseconds timeout) {
  auto client = active_client();
  // Without a client nothing is waiting, which counts as flushed.
  return !client || client->flush(timeout);
}

Hub& current() {
  static Hub hub;
  return hub;
}

}  // namespace common::crash_report
