// The window's colour theme ("light" or "dark") as the page last set it. It is kept in the data
// directory, so that the next start paints the window and the webview's empty background in it
// before the page's first paint, instead of a white frame in the dark theme.
//
// The file functions are safe from any thread; apply_window_theme is main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace nemlo_lib::shell {

enum class WindowTheme { kLight, kDark };

// The theme a name stands for ("light", "dark"); none for any other text.
std::optional<WindowTheme> theme_named(std::string_view name);
// The stored theme; light when none is stored or the file holds something else.
WindowTheme read_window_theme(const std::filesystem::path& data_dir);
// Stores the theme for the next start (replacing the file whole, readable by its owner only).
common::Status write_window_theme(const std::filesystem::path& data_dir, WindowTheme theme);
// Paints the window in the theme: GTK's dark or light variant and the webview's background, the
// colour the interface's theme gives its background.
void apply_window_theme(GtkWindow* window, WebKitWebView* view, WindowTheme theme);

}  // namespace nemlo_lib::shell
