// The GtkApplication and its one window. Start-up, in order: the application registers on the
// session bus (a second start forwards its arguments to the first and ends), the set-up runs, then
// the window "main" loads the interface from our scheme with the bridge at document start. Every
// reply and event for the page goes through one queue that the main thread drains in order.
#include "shell/app.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "common/log.h"
#include "nemlo/web_assets.h"
#include "shell/bridge_script.h"
#include "shell/deep_link.h"
#include "shell/native.h"
#include "shell/opener.h"
#include "shell/web_content.h"
#include "shell/window_frame.h"
#include "shell/window_theme.h"

namespace nemlo_lib::shell {

namespace {

// Hosts the interface in a WebKitGTK view and carries messages between the page and the program. A
// page message enters through on_script_message, waits in after_setup until the set-up has
// succeeded, and is dispatched by handle_message; its reply goes back through a Responder and
// queue_script. The window, the view and the held work belong to the main thread, so other threads
// reach them through run_on_main, queue_script or the methods built on these. run_app fixes the
// order: display, embedded page check, App, signals, registration, main loop.
constexpr std::string_view kTarget = "nemlo_lib::shell";
constexpr int kWidth = 736;
constexpr int kHeight = 624;
constexpr int kMinWidth = 700;
constexpr int kMinHeight = 500;

// Returns 32 random bytes as 64 hex digits. The two-digit format keeps leading zeros, so a byte of
// 10 becomes "0a" and the length never varies.
std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: nothing is safe
  std::string hex;
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return hex;
}

App* app_of(gpointer data) {
  return static_cast<App*>(data);
}

// ---- the generated context: the embedded files are checked once, on a thread of its own with
// an 8 MiB stack, before anything is shown.

void* build_context(void*) {
  try {
    const nemlo::web_assets::Asset* entry = nemlo::web_assets::resolve("/");
    if (!entry) throw std::runtime_error("no entry page embedded");
    auto page = nemlo::web_assets::decompress(*entry);
    if (!page.ok()) throw std::runtime_error(page.error().message());
    return nullptr;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n", error.what());
  }
  // _Exit does not flush the C streams, so this is done by hand first.
  std::fflush(stderr);
  std::_Exit(101);
}

void build_context_on_big_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context, nullptr) != 0) {
    std::fprintf(stderr, "the generated context panicked during creation: no thread\n");
    std::_Exit(101);
  }
  // Joining makes the caller wait for the check, so start-up continues only after the entry page
  // has been decompressed.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// ---- our scheme

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  SchemeResponse answer = serve_scheme_request(webkit_uri_scheme_request_get_uri(request));
  // The body moves to the heap because the memory stream keeps a pointer to the bytes and makes no
  // copy; a local string would be gone before WebKit reads it.
  auto* body = new std::string(std::move(answer.body));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  // The bytes live as long as the stream that reads them.
  g_object_set_data_full(G_OBJECT(stream), "nemlo-body", body,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // WebKit compares this with the bare MIME type ("text/css" for a stylesheet, strictly): the
  // parameters go in the Content-Type header only.
  const std::string mime = answer.content_type.substr(0, answer.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps its own references to what it still needs, so both local ones are dropped
  // here. The body is deleted later, with the last reference to the stream.
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- page messages

void reject_unknown(const Responder& responder, const std::string& cmd) {
  responder.reject(fmt::format("Command {} not found", cmd));
}

// Runs `work` now when the set-up is done, else when it is (main thread).
void after_setup(App& app, std::function<void()> work) {
  if (app.native().set_up) {
    work();
  } else {
    app.native().held.push_back(std::move(work));
  }
}

// Checks a message in two steps, first the page's address and then the token and form, before any
// command sees it. A message that fails the first step gets no reply at all.
void handle_message(App& app, const std::string& text) {
  App::Native& native = app.native();
  const char* page_uri = native.view ? webkit_web_view_get_uri(native.view) : nullptr;
  if (!page_uri || !is_our_origin(page_uri)) {
    common::log::warn(kTarget, "refused a shell message from outside our page");
    return;
  }
  // Replies take the script queue, so a command may answer later and from another thread, and
  // replies keep their order relative to events.
  const ReplySink to_page = [&app](std::int64_t id, bool ok, const std::string& reply) {
    app.queue_script(reply_script(id, ok, reply));
  };
  auto invoke = parse_message(text, native.token);
  if (!invoke.ok()) {
    common::log::warn(kTarget, "refused a shell message: {}", invoke.error().message());
    // A malformed message is answered only when an id can still be read from it under the right
    // token; otherwise the log line is its only trace.
    if (auto id = answerable_id(text, native.token)) {
      Responder(*id, to_page).reject(invoke.error().message());
    }
    return;
  }
  Responder responder(invoke->id, to_page);
  // A copy, because the invoke is moved into the command handler below while the name is still
  // needed for the rejection and the catch blocks.
  const std::string cmd = invoke->cmd;
  // This runs inside a GTK callback, where no exception may pass: a call that throws is
  // answered with the failure instead.
  try {
    if (cmd.starts_with("plugin:")) {
      // A false return means that the name is unknown, not that the call failed; failures are
      // answered through the responder.
      if (!handle_service(app, *invoke, responder)) reject_unknown(responder, cmd);
      return;
    }
    const CommandHandler& commands = app.options().commands;
    // The empty test comes first, as calling an empty std::function throws. A program without
    // commands thus answers "not found".
    if (!commands || !commands(app, std::move(*invoke), responder)) reject_unknown(responder, cmd);
  } catch (const std::exception& failure) {
    common::log::warn(kTarget, "{} failed: {}", cmd, failure.what());
    responder.reject(fmt::format("{} failed: {}", cmd, failure.what()));
  } catch (...) {
    common::log::warn(kTarget, "{} failed", cmd);
    responder.reject(fmt::format("{} failed", cmd));
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  App& app = *app_of(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    common::log::warn(kTarget, "refused a shell message that is not text");
    return;
  }
  char* text = jsc_value_to_string(value);
  // The text is copied into a string that the closure owns, because the message may be held long
  // after this callback and its result are gone.
  std::string message(text);
  g_free(text);
  after_setup(app, [&app, message = std::move(message)] { handle_message(app, message); });
}

// ---- navigation

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const Navigation verdict = classify_navigation(uri ? uri : "");
  // Only a navigation in the existing view is let through. A new-window request for an allowed
  // address falls to the ignore below, without a log line or a browser.
  if (verdict == Navigation::kAllow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::kOpenExternal) {
    // The page stays; the web page opens in the browser (the opener checks the URL again).
    if (auto opened = open_url(uri); !opened.ok()) {
      common::log::warn(kTarget, "link not opened: {}", opened.error().message());
    }
  } else if (verdict == Navigation::kRefuse) {
    // The address is redacted before it is logged, since it may carry values that do not belong in
    // a log.
    common::log::warn(kTarget, "refused navigation to {}", redact_argument(uri ? uri : ""));
  }
  return TRUE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows
}

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  const bool active = gtk_window_is_active(GTK_WINDOW(window));
  (void)app_of(data)->emit(kFocusEvent, active);
}

// Clearing both pointers is what the rest of the shell relies on: queued scripts are dropped,
// focus requests do nothing, and open_main_window may build a new window.
void on_window_destroyed(GtkWidget*, gpointer data) {
  App::Native& native = app_of(data)->native();
  native.window = nullptr;
  native.view = nullptr;
}

// Builds the web context with its data and cache under "webkit" in the data directory. The caller
// owns the returned reference. The scheme is registered here, before any view exists to load from
// it.
WebKitWebContext* make_context(App& app) {
  // Private like the rest of the data directory, which may not exist yet.
  g_mkdir_with_parents(app.data_dir().c_str(), 0700);
  const std::filesystem::path base = app.data_dir() / "webkit";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                      "base-cache-directory", (base / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());
  return context;
}

// Adds the bridge, which carries the token, to the top frame of our own origin only, so frames and
// foreign pages never receive it. The constructor must have set the token by now.
void add_scripts(App& app, WebKitUserContentManager* content) {
  const std::string allow = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string bridge = bridge_script(app.native().token, "linux");
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!app.options().extra_user_script.empty()) {
    // The optional extra script has no address list and so runs in all frames, at document end,
    // when the bridge is already in place.
    WebKitUserScript* extra = webkit_user_script_new(
        app.options().extra_user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
}

void open_main_window(App& app) {
  App::Native& native = app.native();
  // Both the start-up and the first command line call this, so a second call with a window open
  // must do nothing.
  if (native.window) return;
  WebKitWebContext* context = make_context(app);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal is connected before the handler is registered, so no message can slip by between
  // the two. The name after "::" must equal the registered name.
  g_signal_connect(content, "script-message-received::nemlo", G_CALLBACK(on_script_message), &app);
  webkit_user_content_manager_register_script_message_handler(content, "nemlo");
  add_scripts(app, content);

  // The context and the content manager can be set only while the view is being constructed. The
  // view then keeps them alive, so the local references are dropped.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, app.options().developer_extras);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), &app);

  GtkWidget* window = gtk_application_window_new(native.application);
  gtk_window_set_title(GTK_WINDOW(window), "nemlo");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  // The interface draws its own title bar; the window buttons sit over it.
  frame_window(GTK_WINDOW(window), view);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), &app);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &app);

  // Set before the page loads, because handle_message refuses messages while there is no view and
  // the theme call below needs both.
  native.window = GTK_WINDOW(window);
  native.view = WEBKIT_WEB_VIEW(view);
  // In the page's last theme from the first frame on; the page sets it again once it runs.
  apply_window_theme(native.window, native.view, read_window_theme(app.data_dir()));
  webkit_web_view_load_uri(native.view, std::string(kStartUrl).c_str());
  gtk_widget_show_all(window);
}

// ---- application signals

void on_startup(GApplication* application, gpointer data) {
  App& app = *app_of(data);
  // The webview starts and loads the page while the set-up runs on a thread of its own; what the
  // page sends and the links that arrive meanwhile are held until the set-up is done.
  open_main_window(app);
  // The hold keeps the application running during the set-up even if the window is closed. The
  // release in the closure below matches it on both outcomes.
  g_application_hold(application);
  std::thread([&app] {
    common::Status status = app.options().setup ? app.options().setup(app) : common::ok();
    // The outcome is handed to the main thread, so `failure`, `set_up` and `held` are never
    // touched from the set-up thread.
    app.run_on_main([&app, status = std::move(status)]() mutable {
      App::Native& native = app.native();
      g_application_release(G_APPLICATION(native.application));
      if (!status.ok()) {
        native.failure = std::move(status).error();
        // Held messages and links are dropped unanswered; run_app returns the stored failure once
        // the main loop has ended.
        native.held.clear();
        g_application_quit(G_APPLICATION(native.application));
        return;
      }
      // Set before the held work runs, so anything that calls after_setup from within it runs at
      // once and does not join a list nobody will drain again.
      native.set_up = true;
      std::vector<std::function<void()>> held = std::move(native.held);
      for (auto& work : held) work();
    });
  }).detach();
}

// Formats a list as quoted JSON strings in brackets, such as ["a", "b"], with each item redacted
// first. An empty list gives [].
std::string debug_list(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ", ";
    text += nlohmann::json(redact_argument(items[i])).dump();
  }
  return text + "]";
}

// Runs in the first process for its own start and for each forwarded one. The return value becomes
// the exit status of the process that was started, so a start arriving after a failed set-up ends
// with 1.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  App& app = *app_of(data);
  if (app.native().failure) return 1;
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  const bool forwarded = g_application_command_line_get_is_remote(command_line);
  if (forwarded) {
    std::printf("a new app instance was opened with %s\n", debug_list(arguments).c_str());
    std::fflush(stdout);
  } else {
    open_main_window(app);
  }
  // Skips the program name in the first place. The empty case needs the 0, as stepping past the
  // end of an empty vector is undefined.
  std::vector<std::string> links = deep_links_in(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
  if (!links.empty() && app.options().on_open_urls) {
    // The links are copied into the closure, which may run long after this call has returned.
    after_setup(app, [&app, links] { app.options().on_open_urls(app, links); });
  }
  return 0;
}

GtkApplication* make_application(const std::string& id, GApplicationFlags flags) {
  return gtk_application_new(id.c_str(), flags);
}

void connect_signals(App& app) {
  GtkApplication* application = app.native().application;
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &app);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &app);
}

}  // namespace

// ---- App

App::App(AppOptions options, std::unique_ptr<common::Runtime> runtime)
    : options_(std::move(options)),
      runtime_(std::move(runtime)),
      native_(std::make_unique<Native>()) {
  native_->token = random_token();
}

App::~App() {
  // Tasks may still queue replies while the runtime stops; the queue outlives them.
  runtime_.reset();
}

common::Status App::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_text(event, payload.dump(-1, ' ', true));
}

// The observer runs first, on the calling thread. The ok means that the event is queued, not that
// the page has received it.
common::Status App::emit_text(std::string_view event, const std::string& payload_json) {
  if (options_.event_observer) options_.event_observer(event, payload_json);
  queue_script(emit_script(event, payload_json));
  return common::ok();
}

void App::queue_script(std::string script) {
  {
    // The two vectors grow in step under one lock. For script "a", work f and script "b" they hold
    // {"a", "", "b"} and {null, f, null}, and are drained in that order.
    std::lock_guard lock(queue_mutex_);
    queued_scripts_.push_back(std::move(script));
    queued_work_.push_back(nullptr);
    // A drain that is already scheduled will take this entry too, so one idle callback serves a
    // whole burst.
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
  }
  g_idle_add(
      [](gpointer data) -> gboolean {
        app_of(data)->drain_scripts();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Queues work in the same line as the scripts, from any thread. It never runs inside the call,
// even on the main thread, so a caller must not wait there for its effect.
void App::run_on_main(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_scripts_.emplace_back();
    queued_work_.push_back(std::move(work));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
  }
  g_idle_add(
      [](gpointer data) -> gboolean {
        app_of(data)->drain_scripts();
        return G_SOURCE_REMOVE;
      },
      this);
}

void App::drain_scripts() {
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(queue_mutex_);
    scripts.swap(queued_scripts_);
    work.swap(queued_work_);
    // Cleared under the same lock as the swap. An entry added afterwards sees false and schedules
    // its own drain; cleared later, such an entry could be left waiting.
    drain_scheduled_ = false;
  }
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (work[i]) {
      // Runs without the lock, since the work may itself queue scripts or more work, which would
      // deadlock on the mutex. Such additions wait for the next drain.
      work[i]();
    } else if (native_->view) {
      // The view is looked up for each script, because work earlier in the batch may have closed
      // the window. Without a view the script is dropped.
      webkit_web_view_evaluate_javascript(native_->view, scripts[i].c_str(),
                                          static_cast<gssize>(scripts[i].size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
}

common::Status App::focus_window(std::string_view label) {
  if (label != "main") return common::Error("no window labelled " + std::string(label));
  // The window is tested when the work runs, not when it is queued. The ok therefore only confirms
  // the label, and a closed window is left closed.
  run_on_main([this] {
    if (native_->window) gtk_window_present(native_->window);
  });
  return common::ok();
}

// May be called from any thread. What was queued before it is still drained first.
void App::quit() {
  run_on_main([this] { g_application_quit(G_APPLICATION(native_->application)); });
}

// ---- run_app

namespace {

// GTK's own start-up, on a display it cannot open, warns and leaves the process hanging in its
// exit; the display is opened here first, so that such a start fails at once with the reason.
common::Status open_display() {
  if (gtk_init_check(nullptr, nullptr)) return common::ok();
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as unset, so DISPLAY="" with no WAYLAND_DISPLAY gives
  // the "neither" message.
  const bool any = (x11 && *x11) || (wayland && *wayland);
  if (!any)
    return common::Error("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  return common::Error(fmt::format("cannot open the display (DISPLAY={:?}, WAYLAND_DISPLAY={:?})",
                                   x11 ? x11 : "", wayland ? wayland : ""));
}

}  // namespace

// Runs the application until it ends. A set-up failure is returned in preference to the exit
// status, as it holds the reason.
common::Status run_app(AppOptions options, int argc, char** argv) {
  NEMLO_TRY(open_display());
  build_context_on_big_stack();
  auto app = std::make_shared<App>(std::move(options), std::make_unique<common::Runtime>(4));
  App::Native& native = app->native();
  native.application =
      make_application(app->options().application_id, G_APPLICATION_HANDLES_COMMAND_LINE);
  // Must come before the registration, which emits "startup" at once in the first instance;
  // connected later, the window and the set-up would never start.
  connect_signals(*app);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(native.application), nullptr, &error)) {
    // Without a session bus there is no single instance; the window still runs.
    common::log::warn(kTarget, "single instance unavailable: {}",
                      error ? error->message : "unknown error");
    g_clear_error(&error);
    g_object_unref(native.application);
    native.application =
        make_application(app->options().application_id,
                         static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                        G_APPLICATION_NON_UNIQUE));
    // The replacement is a new object without handlers, so the signals are connected again.
    // g_application_run registers it.
    connect_signals(*app);
  }
  // In a second instance this forwards the arguments and returns the first one's answer; in the
  // first it runs the main loop.
  const int status = g_application_run(G_APPLICATION(native.application), argc, argv);
  g_object_unref(native.application);
  native.application = nullptr;
  // Checked before the status, since quitting after a failed set-up can still leave the status at
  // 0.
  if (native.failure) return *native.failure;
  if (status != 0) return common::Error(fmt::format("window shell ended with status {}", status));
  return common::ok();
}

}  // namespace nemlo_lib::shell
