// The shell's own services that the page calls directly ("plugin:..." names): opening a URL, the
// updater, restart, the window's dragging, maximising and theme, and the pop-up menu. Each settles
// its call once and answers arguments of the wrong kind with an error; the long ones (network,
// files) run on the runtime, the GTK ones on the main thread.
#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "darurored/client.h"
#include "nemlo/build_settings.h"
#include "shell/bridge_script.h"
#include "shell/native.h"
#include "shell/opener.h"
#include "shell/process.h"
#include "shell/updater/updater.h"
#include "shell/window_frame.h"
#include "shell/window_theme.h"

namespace nemlo_lib::shell {

namespace {

constexpr std::string_view kTarget = "nemlo_lib::shell";

// The release the last check found; the page installs what the shell found, never a URL of its own.
struct FoundRelease {
  std::mutex mutex;
  std::optional<updater::Release> release;
};

// state() and manage() lock separately, so this mutex makes the lookup and the registration one
// step. Without it two first callers could each create a value, and a release stored in one would
// be missing from the other.
std::shared_ptr<FoundRelease> found_release(App& app) {
  static std::mutex create;
  std::lock_guard lock(create);
  auto found = app.state<FoundRelease>();
  if (!found) {
    found = std::make_shared<FoundRelease>();
    app.manage(found);
  }
  return found;
}

// Opens the URL on the calling thread; a refusal or failed launch rejects the call with
// open_url()'s own message.
void open_url_service(const Invoke& invoke, const Responder& responder) {
  const auto url = invoke.args.find("url");
  if (url == invoke.args.end() || !url->is_string()) return responder.reject("url must be text");
  if (auto opened = open_url(url->get<std::string>()); !opened.ok()) {
    return responder.reject(opened.error().message());
  }
  responder.resolve(nullptr);
}

void check_service(App& app, const Responder& responder) {
  auto found = found_release(app);
  // The lambda holds copies of the shared pointer and the responder, because this function returns
  // before the check ends.
  common::spawn_blocking(app.runtime(), [found, responder] {
    auto release = updater::check(darurored::api_url(), nemlo::build::kVersion);
    // A failed check returns before the store, so a release found earlier can still be installed.
    if (!release.ok()) return responder.reject(release.error().chain());
    {
      std::lock_guard lock(found->mutex);
      // Also stored when there is no release, which clears an earlier offer; a later install is
      // then refused.
      found->release = *release;
    }
    // Null tells the page that there is nothing to install.
    if (!*release) return responder.resolve(nullptr);
    const updater::Release& offered = **release;
    nlohmann::json notes = offered.notes ? nlohmann::json(*offered.notes) : nlohmann::json();
    responder.resolve({{"version", offered.version}, {"notes", notes}});
  });
}

// Takes no arguments from the page: version and source come from the stored release, so a check
// must have succeeded first.
void install_service(App& app, const Responder& responder) {
  auto found = found_release(app);
  std::optional<updater::Release> release;
  {
    std::lock_guard lock(found->mutex);
    // Copied under the lock, so the download neither holds the mutex nor changes if another check
    // replaces the release meanwhile.
    release = found->release;
  }
  if (!release) return responder.reject("no update to install: check for one first");
  // The key is parsed before any work is queued, so a build without a usable one fails before
  // anything is downloaded.
  auto key = minisign::parse_public_key(nemlo::build::kUpdatePublicKey);
  if (!key.ok()) return responder.reject("this build carries no usable update key");
  // `app` is captured by reference and must outlive this task; release, key and responder are
  // copies.
  common::spawn_blocking(app.runtime(), [&app, release = *release, key = *key, responder] {
    updater::Progress progress;
    progress.started = [&app](std::optional<std::uint64_t> length) {
      // An unknown length is sent as null, which the page can tell from a length of 0.
      nlohmann::json size = length ? nlohmann::json(*length) : nlohmann::json();
      (void)app.emit(kUpdateProgressEvent, {{"event", "started"}, {"contentLength", size}});
    };
    progress.chunk = [&app](std::uint64_t length) {
      (void)app.emit(kUpdateProgressEvent, {{"event", "progress"}, {"chunkLength", length}});
    };
    progress.finished = [&app] { (void)app.emit(kUpdateProgressEvent, {{"event", "finished"}}); };
    auto installed = updater::download_and_install(release, nemlo::build::kVersion, key,
                                                   executable_path(), progress);
    // The log gets the whole error chain, the page only the outer message.
    if (!installed.ok()) {
      common::log::warn(kTarget, "update not installed: {}", installed.error().chain());
      return responder.reject(installed.error().message());
    }
    common::log::info(kTarget, "update {} installed", release.version);
    responder.resolve(nullptr);
  });
}

// There is a reply only on failure: a successful exec replaces the process, so restart() returns
// only with an error.
void restart_service(App& app, const Responder& responder) {
  // Let the queue drain first, so nothing of this run is lost before the exec.
  app.run_on_main([responder] { responder.reject(restart().message()); });
}

void start_dragging(App& app, const Responder& responder) {
  GtkWindow* window = app.native().window;
  if (!window) return responder.reject("no window");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Hands the move to the window manager as a drag with button 1 from the pointer's current root
  // coordinates. The call comes from a page message and not a GTK button handler, so the position
  // is asked of the device.
  gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
  responder.resolve(nullptr);
}

void set_theme(App& app, const Invoke& invoke, const Responder& responder) {
  const auto name = invoke.args.find("theme");
  // A missing theme, one that is not text and an unknown name all end as nullopt and share one
  // error.
  const auto theme = name != invoke.args.end() && name->is_string()
                         ? theme_named(name->get<std::string>())
                         : std::nullopt;
  if (!theme) return responder.reject("theme must be \"light\" or \"dark\"");
  App::Native& native = app.native();
  // Without a window or view nothing is recoloured, but the choice is still stored below.
  if (native.window && native.view) apply_window_theme(native.window, native.view, *theme);
  // A failed write is only logged and the call still succeeds, since the theme has already been
  // applied to any open window.
  if (auto stored = write_window_theme(app.data_dir(), *theme); !stored.ok()) {
    common::log::warn(kTarget, "window theme not kept for the next start: {}",
                      stored.error().message());
  }
  responder.resolve(nullptr);
}

void toggle_maximize(App& app, const Responder& responder) {
  GtkWindow* window = app.native().window;
  if (!window) return responder.reject("no window");
  toggle_maximized(window);
  responder.resolve(nullptr);
}

// State of one open menu, reached by its signal handlers. `chosen` tells the closing step whether
// an item has already answered.
struct MenuCall {
  Responder responder;
  bool chosen = false;
};

struct MenuItem {
  std::string id;
  std::string label;
};

// The items of a menu call, each {"id": text, "label": text}; fails naming the first that is not.
common::Result<std::vector<MenuItem>> menu_items(const nlohmann::json& args) {
  const auto items = args.find("items");
  if (items == args.end() || !items->is_array()) {
    return common::Error("menu items must be a list");
  }
  std::vector<MenuItem> found;
  for (std::size_t at = 0; at < items->size(); ++at) {
    const nlohmann::json& item = (*items)[at];
    const auto id = item.is_object() ? item.find("id") : item.end();
    const auto label = item.is_object() ? item.find("label") : item.end();
    // The object test comes first, so the iterators are looked at only for objects; the order of
    // these conditions matters.
    if (!item.is_object() || id == item.end() || !id->is_string() || label == item.end() ||
        !label->is_string()) {
      // The index counts from 0. The dump is ASCII only, so cutting it at 80 bytes cannot split a
      // character.
      return common::Error(
          fmt::format("menu item {} must be {{\"id\": text, \"label\": text}}, not {}", at,
                      item.dump(-1, ' ', true).substr(0, 80)));
    }
    found.push_back({id->get<std::string>(), label->get<std::string>()});
  }
  return found;
}

void popup_menu(App& app, const Invoke& invoke, const Responder& responder) {
  GtkWindow* window = app.native().window;
  if (!window) return responder.reject("no window for the menu");
  auto items = menu_items(invoke.args);
  // The whole list is checked before any widget exists, so a bad item leaves nothing to clean up.
  if (!items.ok()) return responder.reject(items.error().message());
  GtkWidget* menu = gtk_menu_new();
  auto* call = new MenuCall{responder};
  // Gives the menu ownership of `call`: it is deleted with the menu, so the handlers may use the
  // raw pointer while the menu lives.
  g_object_set_data_full(G_OBJECT(menu), "nemlo-call", call,
                         [](gpointer data) { delete static_cast<MenuCall*>(data); });
  for (const MenuItem& item : *items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    // Each entry needs its own copy of the id, because `items` is gone once this function returns
    // and the menu is still open.
    g_object_set_data_full(G_OBJECT(entry), "nemlo-id", g_strdup(item.id.c_str()), g_free);
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // The call is answered with the id of the chosen entry.
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       auto* menu_call = static_cast<MenuCall*>(data);
                       menu_call->chosen = true;
                       menu_call->responder.resolve(static_cast<const char*>(
                           g_object_get_data(G_OBJECT(chosen), "nemlo-id")));
                     }),
                     call);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // Closing without a choice settles with null; an item's activation comes before the idle runs.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // GTK closes the menu before it activates the chosen item. Answering null
                     // right here would win over the real choice, and destroying the menu would
                     // free `call` before the activate handler uses it.
                     g_idle_add(
                         [](gpointer data) -> gboolean {
                           auto* closed = GTK_WIDGET(data);
                           auto* menu_call = static_cast<MenuCall*>(
                               g_object_get_data(G_OBJECT(closed), "nemlo-call"));
                           if (!menu_call->chosen) menu_call->responder.resolve(nullptr);
                           // Must stay last: destroying the menu releases `menu_call` too.
                           gtk_widget_destroy(closed);
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // Menu entries start hidden, so without this the menu would open empty.
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(window), nullptr);
  // With no trigger event given, GTK falls back to the current event, if there is one.
  gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

}  // namespace

// Names are matched exactly and must equal the strings in the bridge script. Services that finish
// later keep their own copy of the responder, so the caller's may go away on return.
bool handle_service(App& app, const Invoke& invoke, const Responder& responder) {
  const std::string_view name = invoke.cmd;
  if (name == "plugin:opener|open_url") {
    open_url_service(invoke, responder);
  } else if (name == "plugin:updater|check") {
    check_service(app, responder);
  } else if (name == "plugin:updater|download_and_install") {
    install_service(app, responder);
  } else if (name == "plugin:process|restart") {
    restart_service(app, responder);
  } else if (name == "plugin:window|start_dragging") {
    start_dragging(app, responder);
  } else if (name == "plugin:window|toggle_maximize") {
    toggle_maximize(app, responder);
  } else if (name == "plugin:window|set_theme") {
    set_theme(app, invoke, responder);
  } else if (name == "plugin:menu|popup") {
    popup_menu(app, invoke, responder);
  } else {
    // The responder is untouched here, so the caller still has to settle the call.
    return false;
  }
  return true;
}

}  // namespace nemlo_lib::shell
