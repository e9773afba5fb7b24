// Windows and their web views, created from a WindowConfig.
#include <string>

#include "gtk/gtk.app.hpp"

namespace dremin::gtk {
namespace {

struct DestroyContext {
  GtkApp* app;
  std::string label;
};

void on_window_destroyed(GtkWidget* /*window*/, gpointer data) {
  guarded([&] {
    std::unique_ptr<DestroyContext> context{static_cast<DestroyContext*>(data)};
    context->app->windows().erase(context->label);
    if (context->app->windows().empty()) {
      gtk_main_quit();
    }
  });
}

// The page asked to close its view (window.close(), or an automation session's close).
void on_webview_close(WebKitWebView* webview, gpointer /*data*/) {
  if (GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview)); GTK_IS_WINDOW(toplevel)) {
    gtk_widget_destroy(toplevel);
  }
}

// Navigation to another origin is the page's business, but new windows are not opened.
GtkWidget* on_create(WebKitWebView* /*webview*/, WebKitNavigationAction* /*action*/,
                     gpointer /*data*/) {
  return nullptr;
}

std::string start_url(const WindowConfig& config) {
  if (config.url.kind == WebviewUrl::Kind::External) {
    return config.url.value;
  }
  std::string path = config.url.value;
  if (!path.starts_with('/')) {
    path.insert(path.begin(), '/');
  }
  return std::string{kAppOrigin} + path;
}

GObjectPtr<WebKitUserContentManager> make_content_manager(GtkApp& app) {
  auto manager = adopt(webkit_user_content_manager_new());
  // Only pages of the local origin get the bridge and the global interfaces.
  const std::string local_pattern = std::string{kAppOrigin} + "/*";
  const std::vector<const gchar*> allow_list{local_pattern.c_str(), nullptr};
  add_bridge(app, manager.get(), allow_list);
  for (const std::string& script : app.page_scripts()) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(manager.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  return manager;
}

WebKitWebView* make_webview(GtkApp& app, const WindowConfig& config) {
  auto content_manager = make_content_manager(app);
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                               app.web_context(), "user-content-manager",
                                               content_manager.get(), "is-controlled-by-automation",
                                               app.automation() ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  // Compositing costs a third of the first paint and tens of megabytes for a page this
  // small; pages that need it can still be served by a shell built with it on.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, config.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (config.userAgent) {
    webkit_settings_set_user_agent(settings, config.userAgent->c_str());
  }
  if (config.backgroundColor) {
    const GdkRGBA color{config.backgroundColor->red / 255.0, config.backgroundColor->green / 255.0,
                        config.backgroundColor->blue / 255.0,
                        config.backgroundColor->alpha / 255.0};
    webkit_web_view_set_background_color(webview, &color);
  }
  connect(webview, "close", on_webview_close, nullptr);
  connect(webview, "create", on_create, nullptr);
  return webview;
}

void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
  GdkGeometry geometry{};
  int hints = 0;
  if (config.minWidth || config.minHeight) {
    geometry.min_width = static_cast<int>(config.minWidth.value_or(0));
    geometry.min_height = static_cast<int>(config.minHeight.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.maxWidth || config.maxHeight) {
    geometry.max_width = static_cast<int>(config.maxWidth.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(config.maxHeight.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

// Which window-manager functions the window offers, once it has a GDK window.
void on_realize(GtkWidget* widget, gpointer data) {
  const auto* config = static_cast<const WindowConfig*>(data);
  if (config->maximizable && config->minimizable) {
    return;
  }
  int functions = GDK_FUNC_ALL;
  if (!config->maximizable) {
    functions |= GDK_FUNC_MAXIMIZE;  // with GDK_FUNC_ALL, listed functions are removed
  }
  if (!config->minimizable) {
    functions |= GDK_FUNC_MINIMIZE;
  }
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

}  // namespace

Status create_window(GtkApp& app, const WindowConfig& config) {
  if (app.window(config.label) != nullptr) {
    return Error{"a window labelled \"" + config.label + "\" already exists"};
  }
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, config.skipTaskbar ? TRUE : FALSE);
  gtk_window_set_keep_above(window, config.alwaysOnTop ? TRUE : FALSE);
  gtk_window_set_keep_below(window, config.alwaysOnBottom ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focusable ? TRUE : FALSE);
  gtk_window_set_focus_on_map(window, config.focus ? TRUE : FALSE);
  if (config.visibleOnAllWorkspaces) {
    gtk_window_stick(window);
  }
  if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  apply_size_limits(window, config);
  if (config.maximized) {
    gtk_window_maximize(window);
  }
  if (config.fullscreen) {
    gtk_window_fullscreen(window);
  }
  // window icon
  if (const auto& icon = app.context().default_window_icon; icon && !icon->rgba.empty()) {
    auto* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf.get());
  }

  WebKitWebView* webview = make_webview(app, config);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));

  app.windows().emplace(config.label, WindowState{config.label, window, webview});
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize),
                         const_cast<WindowConfig*>(&config));      // NOLINT: read-only use
  auto* destroy_context = new DestroyContext{&app, config.label};  // NOLINT: freed by the handler
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), destroy_context);

  webkit_web_view_load_uri(webview, start_url(config).c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (config.focus) {
      gtk_window_present(window);
    }
  }
  return Done{};
}

}  // namespace dremin::gtk
