// Assembly of the windowed application: the pending sign-in registered before anything else, the
// window shell with the set-up hook, the command handler and the deep-link handler.
#include "modes/gui/mod.h"

#include <openssl/crypto.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "modes/gui/setup.h"
#include "nemlo/build_settings.h"
#include "shell/process.h"

namespace nemlo_lib::modes::gui {

// Holds the one pending browser sign-in and assembles the window application around it. A sign-in
// is stored with its start time, then either taken out by the link that carries its state or read
// in place for its verifier; both paths apply the same lifetime, under the same mutex. The run()
// overloads all end in run_with(), which fills the shell's options and installs the hooks that
// lead into the set-up code.
void PendingLoginState::replace(PendingLogin login, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(login);
  made_ = now;
}

std::optional<PendingLogin> PendingLoginState::take_matching(std::string_view state,
                                                             Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  // The limit itself counts as expired: a sign-in made at minute 0 is still good at 14:59 and is
  // dropped at 15:00, whatever state the link carries.
  if (now - made_ >= kLifetime) {
    pending_.reset();
    return std::nullopt;
  }
  const std::string& expected = pending_->state;
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must be equal
  // first. A mismatch keeps the sign-in, so a stray link can't cancel it.
  if (state.size() != expected.size() ||
      CRYPTO_memcmp(state.data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  std::optional<PendingLogin> taken = std::move(pending_);
  // A moved-from optional still counts as holding a value; without the reset the same link could
  // match again.
  pending_.reset();
  return taken;
}

// Only reads: the sign-in stays pending, so a second attempt can still get the verifier.
std::optional<std::string> PendingLoginState::verifier(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!pending_ || now - made_ >= kLifetime) return std::nullopt;
  return pending_->verifier;
}

void PendingLoginState::clear() {
  std::lock_guard lock(mutex_);
  pending_.reset();
}

namespace {

// The process's arguments as the kernel holds them.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends in a NUL. "app\0-x\0" gives "app" from 0 to 3, then "-x" from 4 to 6, and
  // start reaches the size, 7. Empty arguments are kept, and an unreadable file gives an empty
  // list.
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace

common::Status run() {
  std::vector<std::string> arguments = own_arguments();
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must stay unchanged until run()
  // returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return run(static_cast<int>(arguments.size()), argv.data());
}

common::Status run(int argc, char** argv) {
  return run_with({}, argc, argv);
}

common::Status run_with(RunOptions options, int argc, char** argv) {
  shell::remember_executable();
  shell::AppOptions app;
  app.application_id = std::string(nemlo::build::kBundleId);
  app.data_dir = setup::default_data_dir();
  app.commands = options.commands ? std::move(options.commands) : setup::command_handler();
  app.developer_extras = nemlo::build::kDevelopmentBuild;
  app.extra_user_script = std::move(options.extra_user_script);
  app.setup = [](shell::App& handle) {
    // The pending sign-in exists before anything else of the application.
    handle.manage(std::make_shared<PendingLoginState>());
    return setup::run_setup(handle);
  };
  app.on_open_urls = [](shell::App& handle, const std::vector<std::string>& urls) {
    setup::handle_deep_links(handle, urls);
  };
  return shell::run_app(std::move(app), argc, argv);
}

}  // namespace nemlo_lib::modes::gui
