// The development backend: an HTTP server on loopback that answers the backend API as the maker's
// backend would, keeps its data in SQLite (Store), logs each request, records requests for tests,
// and applies the faults a test scripts per route (Faults).
//
// start() binds and serves on worker threads of its own; the destructor stops the server and
// joins them. Every member may be called from any thread while the server runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "devserver/dictionary_feed.h"
#include "devserver/faults.h"
#include "devserver/store.h"
#include "devserver/updates.h"

namespace devserver {

struct Options {
  std::string host = "127.0.0.1";  // must be a loopback address
  int port = 0;                    // 0: any free port
  std::string database = ":memory:";
  std::string api_prefix = "/api";  // where the API is mounted
  int page_size = 100;              // entries per modification page
  // A folder holding artifact.bin and artifact.json (nemlo-artifact) to serve; empty: none.
  std::string artifact_dir;
  std::string default_user;     // signed in by the sign-in page without asking (e-mail)
  std::string update_key_file;  // the development update key (tools/dev-update-key.sec)
};

// The port a command line names: a whole decimal number from 0 (any free port) to 65535, nothing
// else.
std::optional<int> parse_port(std::string_view text);

// One request as the server received it, for tests.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and raw query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any letter case), if present.
  std::optional<std::string> header(std::string_view name) const;
};

class Server {
 public:
  // Binds to host:port (loopback only) and starts serving.
  static common::Result<std::unique_ptr<Server>> start(Options options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  int port() const;
  // "http://127.0.0.1:{port}" and that followed by the API prefix.
  std::string origin() const;
  std::string api_url() const;

  Store& store();
  Faults& faults();
  DictionaryFeed& dictionary();
  UpdateFeed& updates();
  // The requests received on API routes, oldest first (the newest 1000).
  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Blocks until stop() (for the executable).
  void wait();
  void stop();

  struct State;

 private:
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace devserver
