// nemlo-devserver: runs the development backend until interrupted.
//
//   nemlo-devserver [--port N] [--db PATH] [--user EMAIL] [--artifact DIR] [--update-key FILE]
//
// Listens on 127.0.0.1 (port 47800 by default, the development build's backend; 0 takes any free
// port and prints it), keeps its data in PATH (default devserver.db in the working directory), and
// with --user creates that user if needed and prints a sign-in code and a bearer token for it; its
// sign-in page then signs that user in without asking. With --artifact it serves the dictionary
// artifact that nemlo-artifact built into DIR; --update-key names the development update key that
// signs offered updates. Each request is logged to standard error; tests that drive the executable
// script faults and users under /__dev.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/log.h"
#include "devserver/server.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: nemlo-devserver [--port N] [--db PATH] [--user EMAIL] [--artifact DIR] "
               "[--update-key FILE]\n");
  return 2;
}

int print_user(devserver::Store& store, const std::string& email) {
  auto existing = store.user_by_email(email);
  if (!existing.ok()) return 1;
  std::string id;
  if (*existing) {
    id = **existing;
  } else {
    auto created = store.create_user(email, email.substr(0, email.find('@')));
    if (!created.ok()) {
      std::fprintf(stderr, "cannot create user %s: %s\n", email.c_str(),
                   created.error().chain().c_str());
      return 1;
    }
    id = *created;
  }
  auto code = store.issue_login_code(id, std::nullopt);
  auto token = store.create_session(id);
  if (!code.ok() || !token.ok()) return 1;
  std::printf("user %s (%s)\nsign-in code: %s\nbearer token: %s\n", email.c_str(), id.c_str(),
              code->c_str(), token->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  options.port = 47800;
  options.database = "devserver.db";
  std::string user;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--port") {
      std::optional<int> port = devserver::parse_port(argv[++i]);
      if (!port) {
        std::fprintf(
            stderr,
            "nemlo-devserver: --port takes a number from 0 (any free port) to 65535, not '%s'\n",
            argv[i]);
        return usage();
      }
      options.port = *port;
    } else if (arg == "--db") {
      options.database = argv[++i];
    } else if (arg == "--user") {
      user = argv[++i];
      options.default_user = user;
    } else if (arg == "--artifact") {
      options.artifact_dir = argv[++i];
    } else if (arg == "--update-key") {
      options.update_key_file = argv[++i];
    } else {
      return usage();
    }
  }
  // Blocked here, so every server thread inherits the mask and only sigwait() below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = devserver::Server::start(options);
  if (!server.ok()) {
    std::fprintf(stderr, "nemlo-devserver: %s\n", server.error().chain().c_str());
    return 1;
  }
  if (!user.empty() && print_user((*server)->store(), user) != 0) return 1;
  std::printf("serving %s\n", (*server)->api_url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  (*server)->stop();
  (*server)->wait();
  return 0;
}
