// The window's frame. GTK draws no title bar when the window's title-bar widget is never shown,
// yet keeps its client-side decorations (the resizing edges); the buttons live in an overlay over
// the webview's top right corner, so the page below them stays the one drag area. The maximise
// button shows "restore" while the window is maximised.
#include "shell/window_frame.h"

#include <initializer_list>

namespace nemlo_lib::shell {

namespace {

// The rules hang on a class of their own, so other buttons keep the theme's look. The hover and
// pressed shades derive from currentColor and so follow the text colour in a light or dark theme.
constexpr const char* kButtonStyle = R"css(
button.nemlo-window-button {
  min-width: 24px; min-height: 24px; padding: 2px; margin: 0;
  border: none; border-radius: 50%; background: none; box-shadow: none;
}
button.nemlo-window-button:hover { background-color: alpha(currentColor, 0.12); }
button.nemlo-window-button:active { background-color: alpha(currentColor, 0.2); }
)css";

GtkWidget* window_button(const char* name, const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_name(button, name);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);  // the keyboard stays with the page
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "nemlo-window-button");
  return button;
}

void on_minimize(GtkButton* button, gpointer) {
  gtk_window_iconify(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(button))));
}

void on_maximize(GtkButton* button, gpointer) {
  // The icon is not changed here. on_window_state does that once the state has really changed,
  // which also covers maximising by the window manager.
  toggle_maximized(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(button))));
}

void on_close(GtkButton* button, gpointer) {
  // Takes the same path as a close request from the window manager, so delete-event handlers on
  // the window still get their say.
  gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(button))));
}

// The user data is the maximise button, not the window. Events that leave the maximised bit
// unchanged, such as a focus change, are skipped, and FALSE lets other handlers see the event.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer maximize) {
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    gtk_button_set_image(GTK_BUTTON(maximize),
                         gtk_image_new_from_icon_name(
                             maximized ? "window-restore-symbolic" : "window-maximize-symbolic",
                             GTK_ICON_SIZE_MENU));
  }
  return FALSE;
}

GtkWidget* window_buttons(GtkWindow* window) {
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_set_name(buttons, "nemlo-window-buttons");
  // End and start alignment keep the box at its natural size in the corner; filling the overlay,
  // it would lie over the whole page.
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_widget_set_margin_top(buttons, 9);
  // Each button is 24 px plus 2 px padding on both sides, 28 px. Three of them, two gaps of 4 px
  // and this margin make 3 * 28 + 8 + 10 = 102 px, so a change to any of these numbers or to the
  // CSS changes the width the interface must keep free.
  gtk_widget_set_margin_end(buttons, 10);
  GtkWidget* minimize = window_button("minimize", "window-minimize-symbolic", "Minimize");
  GtkWidget* maximize = window_button("maximize", "window-maximize-symbolic", "Maximize");
  GtkWidget* close = window_button("close", "window-close-symbolic", "Close");
  g_signal_connect(minimize, "clicked", G_CALLBACK(on_minimize), nullptr);
  g_signal_connect(maximize, "clicked", G_CALLBACK(on_maximize), nullptr);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), maximize);
  for (GtkWidget* button : {minimize, maximize, close}) {
    gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
  }
  return buttons;
}

void style_buttons() {
  // The provider applies to the whole screen, so one serves every window and a second call must
  // not add another. The flag has no lock and relies on the main thread.
  static bool styled = false;
  if (styled) return;
  styled = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kButtonStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference, so the one from creation is given up here.
  g_object_unref(provider);
}

}  // namespace

void frame_window(GtkWindow* window, GtkWidget* content) {
  style_buttons();
  GtkWidget* no_title_bar = gtk_event_box_new();
  // Keeps the widget hidden even when the caller shows the window with gtk_widget_show_all.
  gtk_widget_set_no_show_all(no_title_bar, TRUE);
  // Has to happen before the window is realized, since GTK decides on client-side decorations
  // then; call frame_window before showing the window.
  gtk_window_set_titlebar(window, no_title_bar);
  GtkWidget* overlay = gtk_overlay_new();
  // As the overlay's main child the content gets the full area, and the buttons added next float
  // above it without taking space.
  gtk_container_add(GTK_CONTAINER(overlay), content);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), window_buttons(window));
  gtk_container_add(GTK_CONTAINER(window), overlay);
}

void toggle_maximized(GtkWindow* window) {
  // Both calls are only requests to the window manager; the new state arrives later as a
  // window-state-event.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace nemlo_lib::shell
