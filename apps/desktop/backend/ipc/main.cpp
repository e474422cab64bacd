// nemlo-ipc: the command layer over JSON lines, for tests that drive the real commands.
//
//   nemlo-ipc --data-dir DIR --backend ORIGIN [--entries FILE]
//
// Opens (creating) the encrypted databases in DIR, points the backend client at ORIGIN's API
// ("{ORIGIN}/api") and the web site at ORIGIN, optionally stores the wire entries of FILE (one JSON
// entry per line) in the dictionary, then reads one request {"id", "cmd", "args"} per line from
// standard input and writes replies, events, faked service calls and log lines to standard output
// (see output.h). "ready" is written once the commands can be sent. At the end of input it waits
// for the running commands and their follow-up work, then exits 0.
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "commands/dispatch.h"
#include "common/background.h"
#include "common/json.h"
#include "common/log.h"
#include "common/runtime.h"
#include "darurored/api/types/dictionary.h"
#include "darurored/testing.h"
#include "fake_services.h"
#include "nemlo/build_settings.h"
#include "output.h"
#include "zari/db.h"
#include "zari/dict/storage.h"

namespace {

using Json = nlohmann::ordered_json;

struct Options {
  std::filesystem::path data_dir;
  std::string backend;
  std::string entries;
};

int usage() {
  std::fprintf(stderr, "usage: nemlo-ipc --data-dir DIR --backend ORIGIN [--entries FILE]\n");
  return 2;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") {
      options.data_dir = argv[i + 1];
    } else if (flag == "--backend") {
      options.backend = argv[i + 1];
    } else if (flag == "--entries") {
      options.entries = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.data_dir.empty() && !options.backend.empty();
}

// Stores every entry of the file; an entry already stored is replaced.
common::Status store_entries(const sqlite::DbPool& pool, const std::string& file) {
  std::ifstream in(file);
  if (!in) return common::Error("cannot read " + file);
  NEMLO_TRY_ASSIGN(auto connection, pool->get());
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    auto entry = darurored::api::types::read_modified_dictionary_entry(std::string_view(line));
    if (!entry.ok()) {
      return std::move(entry).error().context(file + ":" + std::to_string(number));
    }
    NEMLO_TRY(zari::dict::delete_and_create_entry_from_kesto_entry(*connection, *entry));
  }
  return common::ok();
}

// Answers one input line: a request is dispatched, anything else is refused with a reason.
void handle_line(const nemlo_lib::commands::Context& context, nemlo_ipc::Output& output,
                 const std::string& line) {
  Json request = common::json::parse(line);
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  auto refuse = [&](const std::string& reason) {
    output.line({{"id", id}, {"ok", false}, {"value", reason}});
  };
  if (!request.is_object()) return refuse("invalid request: not a JSON object");
  if (!request.contains("cmd") || !request["cmd"].is_string()) {
    return refuse("invalid request: no command name");
  }
  Json args = request.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return refuse("invalid request: args must be a JSON object");

  const std::string name = request["cmd"].get<std::string>();
  auto reply = [&output, id](bool ok, std::string json_text) {
    output.reply_line(id, ok, json_text);
  };
  if (!nemlo_lib::commands::dispatch(context, name, std::move(args), reply)) {
    refuse("Command " + name + " not found");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return usage();

  nemlo_ipc::Output output(stdout);
  common::log::configure({nemlo_ipc::log_sink(output)}, "%v", spdlog::level::info);
  darurored::testing::set_api_url(options.backend + "/api");

  std::error_code made;
  std::filesystem::create_directories(options.data_dir, made);
  auto pool = zari::db::init_device(options.data_dir, 4);
  if (!pool.ok()) {
    std::fprintf(stderr, "nemlo-ipc: %s\n", pool.error().chain().c_str());
    return 1;
  }
  if (!options.entries.empty()) {
    if (auto stored = store_entries(*pool, options.entries); !stored.ok()) {
      std::fprintf(stderr, "nemlo-ipc: %s\n", stored.error().chain().c_str());
      return 1;
    }
  }

  {
    common::Runtime runtime(4);
    nemlo_ipc::FakeServices services(output, runtime, *pool, !options.entries.empty());
    const nemlo_lib::commands::Context context{runtime, *pool, services, options.backend,
                                               std::string(nemlo::build::kVersion)};
    output.line({{"ready", true}});
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty()) handle_line(context, output, line);
    }
    runtime.join();
  }
  // The detached follow-ups (pushes, revocations) finish before the process ends, so that tests see
  // them at the backend.
  (void)common::background::wait_idle(std::chrono::seconds(60));
  // The loggers outlive main(): hand them a sink that does not refer to `output`.
  common::log::configure({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, "%v");
  return 0;
}
