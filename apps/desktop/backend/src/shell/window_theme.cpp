// The stored window theme: one word in the file "window-theme" of the data directory, written to a
// temporary file and renamed over it, so a reader sees the old word or the new one.
#include "shell/window_theme.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace nemlo_lib::shell {

namespace {

constexpr const char* kFileName = "window-theme";

// The interface's --background of each theme, as sRGB.
constexpr GdkRGBA kLightBackground{1.0, 1.0, 1.0, 1.0};
constexpr GdkRGBA kDarkBackground{9 / 255.0, 9 / 255.0, 11 / 255.0, 1.0};

std::string_view name_of(WindowTheme theme) {
  return theme == WindowTheme::kDark ? "dark" : "light";
}

common::Error file_error(const std::string& what, const std::filesystem::path& path) {
  return common::Error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::optional<WindowTheme> theme_named(std::string_view name) {
  if (name == "light") return WindowTheme::kLight;
  if (name == "dark") return WindowTheme::kDark;
  return std::nullopt;
}

WindowTheme read_window_theme(const std::filesystem::path& data_dir) {
  std::ifstream file(data_dir / kFileName);
  std::string word;
  file >> word;
  return theme_named(word).value_or(WindowTheme::kLight);
}

common::Status write_window_theme(const std::filesystem::path& data_dir, WindowTheme theme) {
  const std::filesystem::path target = data_dir / kFileName;
  const std::filesystem::path temporary = data_dir / (std::string(kFileName) + ".new");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return file_error("cannot create", temporary);
  const std::string_view word = name_of(theme);
  const bool written = ::write(fd, word.data(), word.size()) == static_cast<ssize_t>(word.size());
  if (::close(fd) != 0 || !written) {
    common::Error failure = file_error("cannot write", temporary);
    ::unlink(temporary.c_str());
    return failure;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return file_error("cannot replace", target);
  return common::ok();
}

// The window's own background, shown before the webview's first frame: one style provider per
// window, its rule replaced on each change.
void paint_window_background(GtkWindow* window, const GdkRGBA& background) {
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "nemlo-theme"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), "nemlo-theme", provider, g_object_unref);
  }
  gchar* color = gdk_rgba_to_string(&background);
  const std::string rule = std::string("window.background { background-color: ") + color + "; }";
  g_free(color);
  gtk_css_provider_load_from_data(provider, rule.c_str(), -1, nullptr);
}

void apply_window_theme(GtkWindow* window, WebKitWebView* view, WindowTheme theme) {
  const bool dark = theme == WindowTheme::kDark;
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  const GdkRGBA background = dark ? kDarkBackground : kLightBackground;
  paint_window_background(window, background);
  webkit_web_view_set_background_color(view, &background);
}

}  // namespace nemlo_lib::shell
