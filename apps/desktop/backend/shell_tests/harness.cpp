// nemlo-window-harness: the windowed application with test commands beside the program's own, for
// the window tests. A page script (the file named by NEMLO_TEST_SCRIPT, run in every frame after
// the bridge) drives it; test_report prints one line "REPORT {json}" on standard output.
//
// Test commands: test_echo (replies its arguments), test_report (prints, replies null),
// test_events {count} (emits test_event 0..count-1, then replies count), test_mark (prints the
// time since the process started, for the first-render benchmark), test_step (replies the next
// line of standard input as JSON: the test's next instruction), test_window_frame (the window's
// frame: GTK's title bar, the decorations, the window buttons over the page, the sizes),
// test_click_window_button {name} (clicks one of those buttons).
//
//   nemlo-window-harness --test-commit N   commits N changes to user.db in the data directory, as
//                                          another process would, and exits.
// Each load of the webview prints "LOAD-BACKGROUND rgb(...)" as it starts, before any page script
// runs: the colour the window shows until the page's first paint.
//
//   nemlo-window-harness --test-hold-lease S   takes the provisioning lease as a sync agent would,
//                                          says "held", and dies S seconds later without
//                                          installing.
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime.h"
#include "config.h"
#include "darurored/testing.h"
#include "modes/gui/mod.h"
#include "modes/gui/setup.h"
#include "shell/native.h"
#include "zari/db.h"
#include "zari/platform/native.h"
#include "zari/settings.h"
#include "zari/sync/lease.h"

namespace {

using nemlo_lib::shell::App;
using nemlo_lib::shell::Invoke;
using nemlo_lib::shell::Responder;

double seconds_since_start() {
  // The process's start time in clock ticks since boot, from /proc/self/stat (field 22).
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t at = text.rfind(')');
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = text.find(' ', at + 1);
  const double started = std::stod(text.substr(at + 1)) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
}

void find_buttons(GtkWidget* widget, std::vector<GtkWidget*>& found) {
  if (GTK_IS_BUTTON(widget)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) {
    find_buttons(GTK_WIDGET(child->data), found);
  }
  g_list_free(children);
}

std::vector<GtkWidget*> window_buttons(App& app) {
  std::vector<GtkWidget*> found;
  if (app.native().window) find_buttons(GTK_WIDGET(app.native().window), found);
  return found;
}

// Where the window's own widgets are, in the page's coordinates (the webview's).
nlohmann::json window_frame(App& app) {
  GtkWindow* window = app.native().window;
  GtkWidget* view = GTK_WIDGET(app.native().view);
  GtkWidget* titlebar = gtk_window_get_titlebar(window);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  nlohmann::json buttons = nlohmann::json::array();
  for (GtkWidget* button : window_buttons(app)) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(button, view, 0, 0, &x, &y);
    buttons.push_back({{"name", gtk_widget_get_name(button)},
                       {"visible", gtk_widget_is_visible(button) == TRUE},
                       {"x", x},
                       {"y", y},
                       {"width", gtk_widget_get_allocated_width(button)},
                       {"height", gtk_widget_get_allocated_height(button)}});
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  return {{"title_bar_shown", titlebar != nullptr && gtk_widget_is_visible(titlebar) == TRUE},
          {"client_side", gtk_style_context_has_class(style, "csd") ||
                              gtk_style_context_has_class(style, "solid-csd")},
          {"window", {width, height}},
          {"view", {gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view)}},
          {"buttons", buttons}};
}

void click_window_button(App& app, const std::string& name, const Responder& responder) {
  for (GtkWidget* button : window_buttons(app)) {
    if (name == gtk_widget_get_name(button)) {
      responder.resolve(nullptr);
      gtk_button_clicked(GTK_BUTTON(button));
      return;
    }
  }
  responder.reject("no window button " + name);
}

bool test_commands(App& app, Invoke invoke, Responder responder) {
  if (invoke.cmd == "test_echo") {
    responder.resolve(invoke.args);
  } else if (invoke.cmd == "test_report") {
    std::printf("REPORT %s\n", invoke.args.dump().c_str());
    std::fflush(stdout);
    responder.resolve(nullptr);
  } else if (invoke.cmd == "test_events") {
    const int count = invoke.args.value("count", 0);
    for (int i = 0; i < count; ++i) (void)app.emit("test_event", i);
    responder.resolve(count);
  } else if (invoke.cmd == "test_mark") {
    std::printf("MARK %s %.3f\n", invoke.args.value("name", std::string()).c_str(),
                seconds_since_start());
    std::fflush(stdout);
    responder.resolve(nullptr);
  } else if (invoke.cmd == "test_window_frame") {
    responder.resolve(window_frame(app));
  } else if (invoke.cmd == "test_click_window_button") {
    click_window_button(app, invoke.args.value("name", std::string()), responder);
  } else if (invoke.cmd == "test_step") {
    common::spawn_blocking(app.runtime(), [responder] {
      static std::mutex input;
      std::lock_guard lock(input);
      std::string line;
      if (!std::getline(std::cin, line)) return responder.reject("no more steps");
      nlohmann::json step = nlohmann::json::parse(line, nullptr, false);
      if (step.is_discarded()) return responder.reject("step is not JSON");
      responder.resolve(step);
    });
  } else {
    static const auto program = nemlo_lib::modes::gui::setup::command_handler();
    return program && program(app, std::move(invoke), std::move(responder));
  }
  return true;
}

gboolean print_background_at_load(GSignalInvocationHint*, guint count, const GValue* values,
                                  gpointer) {
  if (count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_STARTED) return TRUE;
  GdkRGBA color{};
  webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])), &color);
  gchar* text = gdk_rgba_to_string(&color);
  std::printf("LOAD-BACKGROUND %s\n", text);
  std::fflush(stdout);
  g_free(text);
  return TRUE;
}

void watch_load_backgrounds() {
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             print_background_at_load, nullptr, nullptr);
}

}  // namespace

int commit_changes(int count) {
  auto pool = zari::db::init_device(nemlo_lib::modes::gui::setup::default_data_dir(), 1);
  if (!pool.ok()) {
    std::fprintf(stderr, "cannot open the database: %s\n", pool.error().chain().c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    if (auto set = zari::settings::set(*pool, "test.commit", std::to_string(i)); !set.ok()) {
      std::fprintf(stderr, "commit failed: %s\n", set.error().chain().c_str());
      return 1;
    }
  }
  return 0;
}

int hold_lease(int seconds) {
  std::filesystem::create_directories(nemlo_lib::modes::gui::setup::default_data_dir());
  auto pool = zari::db::init_device(nemlo_lib::modes::gui::setup::default_data_dir(), 1);
  if (!pool.ok()) return 1;
  auto claimed = zari::sync::try_claim_lease(*pool, zari::platform::native::process_identity(),
                                             std::chrono::seconds(120));
  if (!claimed.ok() || !*claimed) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::_Exit(0);  // as an agent killed mid-install: the lease stays behind
}

int main(int argc, char** argv) {
  // As the program's entry does: a development build may be pointed at a test backend.
  if (nemlo_lib::config::test_backend_origin()) {
    darurored::testing::set_api_url(nemlo_lib::config::api_base_url());
  }
  if (argc == 3 && std::string(argv[1]) == "--test-hold-lease")
    return hold_lease(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--test-commit")
    return commit_changes(std::atoi(argv[2]));
  watch_load_backgrounds();
  nemlo_lib::modes::gui::RunOptions options;
  options.commands = test_commands;
  if (const char* script = std::getenv("NEMLO_TEST_SCRIPT")) {
    std::ifstream file(script);
    options.extra_user_script.assign(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
  }
  auto status = nemlo_lib::modes::gui::run_with(std::move(options), argc, argv);
  if (!status.ok()) {
    std::fprintf(stderr, "terminating %s\n", status.error().chain().c_str());
    return 1;
  }
  return 0;
}
