// The GTK side of App, shared by the files of the shell that touch widgets. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "shell/app.h"

namespace nemlo_lib::shell {

struct App::Native {
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;  // the window "main", null until created and after it closed
  WebKitWebView* view = nullptr;
  std::string token;                     // the page's message token, drawn per process
  std::optional<common::Error> failure;  // why the application could not start
  bool set_up = false;
  std::vector<std::function<void()>> held;  // page messages and links that came before set-up ended
};

// Handles a call of one of the shell's own services ("plugin:..."); false when none has that name.
bool handle_service(App& app, const Invoke& invoke, const Responder& responder);

}  // namespace nemlo_lib::shell
