// nemlo-bench-bare-window: the memory anchor of the window benchmarks. One GTK window of the
// program's default size holding one WebKitWebView with the program's web context and view settings
// (a persistent data manager in a folder of its own, the document-viewer cache model), showing a
// small static page. It prints "idle" once the page has loaded and a few seconds have passed, and
// exits when its standard input closes, so the benchmark can read its memory in between.
//
//   nemlo-bench-bare-window DATA_DIR
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 736;
constexpr int kHeight = 624;
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body style='font-family:sans-serif'><form role=search><input type=search value=dog>"
    "</form><p>A bare WebKitGTK window for comparison.</p></body></html>";

gboolean say_idle(gpointer) {
  std::printf("idle\n");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) g_timeout_add_seconds(5, say_idle, nullptr);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar buffer[256];
  gsize read = 0;
  GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nemlo-bench-bare-window DATA_DIR\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const std::string base = argv[1];
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                      "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
