// SPDX-License-Identifier: Apache-2.0
#include "platform/window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace kestrium::platform {

namespace {

// How much wider the window gets while the inspector is shown, to make room for it.
constexpr int kInspectorExtraWidth = 700;
// Below the data folder: the page's storage (local storage, IndexedDB, cookies) and its cache.
constexpr const char* kWebDataFolder = "webdata";
constexpr const char* kWebCacheFolder = "webcache";
constexpr const char* kSaveDialogTitle = "Save File";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// What the signal handlers need; lives on RunGtkWindow's stack for the whole main loop.
struct WindowState {
  const WindowOptions& options;
  GtkWindow* window;
  WebKitWebView* view;
};

std::string displayError() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return "cannot show the window: no display (DISPLAY is not set)";
  }
  return std::string("cannot show the window: cannot open the display \"") + display + "\"";
}

void followTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  const gchar* title = webkit_web_view_get_title(view);
  gtk_window_set_title(static_cast<WindowState*>(data)->window, title != nullptr ? title : "");
}

void setWidth(GtkWindow* window, int width) {
  int height = 0;
  gtk_window_get_size(window, nullptr, &height);
  gtk_window_resize(window, width, height);
}

void toggleInspector(GtkCheckMenuItem* item, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(state->view);
  if (gtk_check_menu_item_get_active(item)) {
    webkit_web_inspector_show(inspector);
    setWidth(state->window, state->options.width + kInspectorExtraWidth);
  } else {
    webkit_web_inspector_close(inspector);
    setWidth(state->window, state->options.width);
  }
}

// Closing the inspector from its own button unticks the item, which restores the width.
void inspectorClosed(WebKitWebInspector*, gpointer item) {
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), FALSE);
}

GtkWidget* debugMenuBar(WindowState& state) {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(state.window, accelerators);
  g_object_unref(accelerators);

  GtkWidget* debugItem = gtk_check_menu_item_new_with_label("Debug");
  gtk_widget_add_accelerator(debugItem, "activate", accelerators, GDK_KEY_d, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_signal_connect(debugItem, "toggled", G_CALLBACK(toggleInspector), &state);
  // Tied to the item's lifetime: the inspector also closes while the window is torn down.
  g_signal_connect_object(webkit_web_view_get_inspector(state.view), "closed",
                          G_CALLBACK(inspectorClosed), debugItem, GConnectFlags(0));

  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), debugItem);
  GtkWidget* entry = gtk_menu_item_new_with_label("");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), menu);
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), entry);
  return bar;
}

// Without a handler WebKitGTK saves a download silently into the download folder; the operator
// chooses the place instead, starting in that folder with the page's file name. A dismissed
// dialog cancels the download, so nothing is written. The dialog answers later and is not modal:
// no nested main loop or grab keeps the window from closing, and closing it still ends the
// program. The download waits for its destination until the answer.
void saveDialogAnswered(GtkDialog* dialog, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<gchar, decltype(&g_free)> uri(
        gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog)), &g_free);
    // The dialog has asked before replacing a file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(download);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean decideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kSaveDialogTitle, state->window,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, downloads != nullptr ? downloads : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, suggestedName);
  g_signal_connect(dialog, "response", G_CALLBACK(saveDialogAnswered), g_object_ref(download));
  gtk_widget_show(dialog);
  return TRUE;
}

void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), data);
}

// The window paints the background itself until the page's first frame, so no white shows.
void paintBackground(GtkWindow* window, const GdkRGBA& colour) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  const std::unique_ptr<gchar, decltype(&g_free)> text(gdk_rgba_to_string(&colour), &g_free);
  const std::string rule = std::string("window { background-color: ") + text.get() + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GObjectPtr<WebKitWebContext> persistentContext(const std::filesystem::path& dataFolder) {
  const std::string data = (dataFolder / kWebDataFolder).string();
  const std::string cache = (dataFolder / kWebCacheFolder).string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  return GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace

Result<void> RunGtkWindow(const WindowOptions& options) {
  GdkRGBA background;
  if (!gdk_rgba_parse(&background, options.background.c_str())) {
    return common::MakeError("cannot show the window: unknown background colour \"" +
                             options.background + "\"");
  }
  if (!gtk_init_check(nullptr, nullptr)) return common::MakeError(displayError());

  GObjectPtr<WebKitWebContext> context = persistentContext(options.dataFolder);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
  webkit_web_view_set_background_color(view, &background);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), options.debug);

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WindowState state{options, window, view};
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  paintBackground(window, background);
  std::error_code ignored;
  if (!options.iconPath.empty() && std::filesystem::is_regular_file(options.iconPath, ignored)) {
    gtk_window_set_icon_from_file(window, options.iconPath.c_str(), nullptr);
  }
  g_signal_connect(view, "notify::title", G_CALLBACK(followTitle), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(context.get(), "download-started", G_CALLBACK(downloadStarted), &state);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (options.debug) gtk_box_pack_start(GTK_BOX(box), debugMenuBar(state), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  webkit_web_view_load_uri(view, options.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_main();
  return {};
}

}  // namespace kestrium::platform

extern "C" __attribute__((visibility("default"))) void kestrium_window_run(
    const kestrium::platform::WindowOptions* options, kestrium::common::Result<void>* result) {
  *result = kestrium::platform::RunGtkWindow(*options);
}
