// The handler's table of the 31 commands and the dispatch of one invocation.
//
// Invariants: names match byte for byte (no folding, no trimming); an unknown name leaves the
// reply untouched for the caller; every started command is answered exactly once, also when its
// body throws (the exception becomes the command's error line and error reply); no exception
// leaves a runtime task.
#include "commands/dispatch.h"

#include <array>
#include <exception>
#include <memory>

#include "commands/bodies.h"
#include "common/log.h"

namespace nemlo_lib::commands {
namespace {

enum class Kind { Async, Sync };

struct Command {
  std::string_view name;
  Kind kind;
  void (*body)(Call&);
};

constexpr std::array<Command, 31> kCommands = {{
    {"prepare_update", Kind::Async, bodies::prepare_update},
    {"create_feedback_report", Kind::Async, bodies::create_feedback_report},
    {"grade_card", Kind::Async, bodies::grade_card},
    {"set_card_status", Kind::Async, bodies::set_card_status},
    {"delete_card_by_entry_id", Kind::Async, bodies::delete_card_by_entry_id},
    {"delete_card", Kind::Async, bodies::delete_card},
    {"update_card", Kind::Async, bodies::update_card},
    {"show_card", Kind::Async, bodies::show_card},
    {"create_card", Kind::Async, bodies::create_card},
    {"list_cards_for_review", Kind::Async, bodies::list_cards_for_review},
    {"paginate_cards", Kind::Async, bodies::paginate_cards},
    {"paginate_entries", Kind::Async, bodies::paginate_entries},
    {"set_setting", Kind::Async, bodies::set_setting},
    {"get_settings", Kind::Async, bodies::get_settings},
    {"update_account", Kind::Async, bodies::update_account},
    {"fetch_and_update_account", Kind::Async, bodies::fetch_and_update_account},
    {"get_account", Kind::Async, bodies::get_account},
    {"disable_dictionary", Kind::Async, bodies::disable_dictionary},
    {"enable_dictionary", Kind::Async, bodies::enable_dictionary},
    {"get_dictionary", Kind::Async, bodies::get_dictionary},
    {"list_dictionaries", Kind::Async, bodies::list_dictionaries},
    {"create_or_update_install", Kind::Async, bodies::create_or_update_install},
    {"open_browser", Kind::Sync, bodies::open_browser},
    {"submit_login_code", Kind::Async, bodies::submit_login_code},
    {"start_browser_login", Kind::Sync, bodies::start_browser_login},
    {"logout", Kind::Async, bodies::logout},
    {"sync_flashcards", Kind::Async, bodies::sync_flashcards},
    {"get_dictionary_sync_status", Kind::Async, bodies::get_dictionary_sync_status},
    {"sync_dictionaries", Kind::Async, bodies::sync_dictionaries},
    {"open_devtools", Kind::Sync, bodies::open_devtools},
    {"log", Kind::Async, bodies::log},
}};

constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Runs a body; an escaping exception fails the call as any other error of the body would.
void run_guarded(const Command& command, Call& call) {
  try {
    command.body(call);
  } catch (const std::exception& error) {
    if (!call.replied()) call.fail(common::Error(error.what()));
  } catch (...) {
    if (!call.replied()) call.fail(common::Error("unknown exception"));
  }
}

}  // namespace

std::span<const std::string_view> command_names() {
  return kNames;
}

bool dispatch(const Context& context, std::string_view name, Json args, ReplySink reply) {
  const Command* command = find_command(name);
  if (!command) return false;
  if (command->kind == Kind::Sync) {
    Call call(context, command->name, std::move(args), std::move(reply));
    run_guarded(*command, call);
    return true;
  }
  // std::function needs a copyable task: the call is shared with it and answered (at the latest)
  // when the task lets go of it.
  auto call = std::make_shared<Call>(context, command->name, std::move(args), std::move(reply));
  common::spawn_blocking(context.runtime, [command, call] { run_guarded(*command, *call); });
  return true;
}

}  // namespace nemlo_lib::commands
