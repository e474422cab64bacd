// The route modules of the development backend and what they share: the store, the page size
// and a router that mounts paths under the API prefix. Each family of endpoints registers its own
// routes; later families (dictionary, updates, files, crash reports) add modules of their own.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "devserver/dictionary_feed.h"
#include "devserver/faults.h"
#include "devserver/store.h"
#include "devserver/updates.h"

namespace devserver::routes {

struct Context {
  Store& store;
  int page_size;
  UpdateFeed& updates;
  std::string default_user;     // the e-mail address the sign-in page signs in without asking
  std::string update_key_file;  // the development update key that signs offered packages
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Wraps each handler before it is mounted (request recording, faults).
using HandlerWrapper = std::function<Handler(Handler)>;

class Router {
 public:
  Router(httplib::Server& server, std::string prefix, HandlerWrapper wrap)
      : server_(server), prefix_(std::move(prefix)), wrap_(std::move(wrap)) {}
  void get(const std::string& path, Handler handler) {
    server_.Get(prefix_ + path, wrap_(std::move(handler)));
  }
  void post(const std::string& path, Handler handler) {
    server_.Post(prefix_ + path, wrap_(std::move(handler)));
  }
  void put(const std::string& path, Handler handler) {
    server_.Put(prefix_ + path, wrap_(std::move(handler)));
  }
  void del(const std::string& path, Handler handler) {
    server_.Delete(prefix_ + path, wrap_(std::move(handler)));
  }

 private:
  httplib::Server& server_;
  std::string prefix_;
  HandlerWrapper wrap_;
};

void add_session_routes(Router& router, Context& context);
void add_account_routes(Router& router, Context& context);
void add_card_routes(Router& router, Context& context);
void add_review_routes(Router& router, Context& context);
void add_settings_routes(Router& router, Context& context);
void add_install_routes(Router& router, Context& context);
void add_feedback_routes(Router& router, Context& context);
void add_event_routes(Router& router, Context& context);

// The dictionary artifact and the modified-entry pages, and their controls under /__dev.
void add_dictionary_routes(Router& router, DictionaryFeed& feed);
void add_dictionary_control_routes(httplib::Server& server, DictionaryFeed& feed);

// The development controls under /__dev (faults and users for tests driving the executable).
void add_control_routes(httplib::Server& server, Context& context, Faults& faults);

// Crash reports: POST /crash (at the origin, as the crash-report endpoint) stores a report;
// GET /__dev/crash-reports lists them for tests.
void add_crash_report_routes(httplib::Server& server, Context& context);

// The web site's pages (sign-in), the update feed and package, and the sound files.
void add_web_site_routes(httplib::Server& server, Router& api, Context& context);

// Every module above, in one call.
void add_api_routes(Router& router, Context& context);

}  // namespace devserver::routes
