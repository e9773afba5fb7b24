// Windows and their web views, created from a WindowConfig. Every field this file acts on is
// listed in gtk.backend.cpp's honoured settings; start-up refuses the others.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/stopped_page.hpp"
#include "dremin/log.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// The application and the label of one window, for the window's and its web view's signals.
struct WindowSignals {
  Application* app;
  std::string label;
};

void on_window_destroyed(GtkWidget* /*window*/, gpointer data) {
  guarded([&] {
    const auto* signals = static_cast<const WindowSignals*>(data);
    signals->app->window_destroyed(signals->label);
  });
}

// A page that starts loading another document; the core forgets what the old one set up.
void on_load_changed(WebKitWebView* /*webview*/, WebKitLoadEvent load_event, gpointer data) {
  guarded([&] {
    if (load_event == WEBKIT_LOAD_STARTED) {
      const auto* signals = static_cast<const WindowSignals*>(data);
      signals->app->page_load_started(signals->label);
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
      give_back_freed_heap_memory(kGiveBackAfterLoad);
    }
  });
}

// A page that could not be loaded. A load that the shell or the user stopped (a refused
// navigation, a newer load) is only a debug record.
gboolean on_load_failed(WebKitWebView* /*webview*/, WebKitLoadEvent /*load_event*/,
                        const gchar* failing_uri, GError* error, gpointer data) {
  guarded([&] {
    const auto* signals = static_cast<const WindowSignals*>(data);
    const bool stopped =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) != FALSE ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) != FALSE;
    log(stopped ? LogLevel::Debug : LogLevel::Warning,
        "the page of window \"" + signals->label + "\" did not load " +
            (failing_uri != nullptr ? failing_uri : "") + ": " +
            (error != nullptr ? error->message : "unknown error"));
  });
  return FALSE;  // the web view shows its own error page
}

// The web process behind the page ended (a crash, or killed): the view keeps its last picture
// and takes no input until its page loads again.
void on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  guarded([&] {
    // The user's answer to a page that did not respond: that page is being loaded again.
    if (take_end_for_reload(webview, reason)) {
      return;
    }
    const auto* signals = static_cast<const WindowSignals*>(data);
    const char* why = "ended";
    switch (reason) {
      case WEBKIT_WEB_PROCESS_CRASHED:
        why = "crashed";
        break;
      case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        why = "exceeded its memory limit";
        break;
      case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        why = "was ended by the application";
        break;
    }
    switch (signals->app->web_process_ended(signals->label, why)) {
      case Application::AfterWebProcessEnd::ReloadPage:
        webkit_web_view_reload(webview);
        break;
      case Application::AfterWebProcessEnd::ShowStoppedPage: {
        // Shown as the page it stands for, so that its button's reload loads that page again.
        const char* page = webkit_web_view_get_uri(webview);
        const std::string html = stopped_page_html(signals->app->config());
        webkit_web_view_load_alternate_html(webview, html.c_str(), page != nullptr ? page : "",
                                            nullptr);
        break;
      }
    }
  });
}

// The page asked to close its view (window.close(), or an automation session's close).
void on_webview_close(WebKitWebView* webview, gpointer /*data*/) {
  if (GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview)); GTK_IS_WINDOW(toplevel)) {
    gtk_widget_destroy(toplevel);
  }
}

// New windows are not opened.
GtkWidget* on_create(WebKitWebView* /*webview*/, WebKitNavigationAction* /*action*/,
                     gpointer /*data*/) {
  return nullptr;
}

// Ctrl with +, - or 0 zooms the page in, out or back to its size.
gboolean on_zoom_key(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
  return guarded([&]() -> gboolean {
    if ((event->state & GDK_CONTROL_MASK) == 0) {
      return FALSE;
    }
    auto* webview = static_cast<WebKitWebView*>(data);
    constexpr double kStep = 1.1;
    const double zoom = webkit_web_view_get_zoom_level(webview);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(webview, zoom * kStep);
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(webview, zoom / kStep);
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(webview, 1.0);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

// F5 and Ctrl+R load the page again: the browser keys of a window whose developer tools are
// on, as the WebView2 runtime's own keys do on Windows.
gboolean on_reload_key(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
  return guarded([&]() -> gboolean {
    const bool control = (event->state & GDK_CONTROL_MASK) != 0;
    const bool r = event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R;
    const bool reload = event->keyval == GDK_KEY_F5 || (control && r);
    if (!reload) {
      return FALSE;
    }
    webkit_web_view_reload(static_cast<WebKitWebView*>(data));
    return TRUE;
  });
}

// The engine's address patterns name a host but no port: the development server's pattern
// covers its host, and the bridge's own check of the calling document's origin then admits
// that one origin, port included.
std::string dev_host_pattern(const DevServer& server) {
  std::string origin = server.origin;
  const std::size_t colon = origin.rfind(':');
  if (colon > origin.find("://") + 2 && origin.find(']', colon) == std::string::npos) {
    origin.erase(colon);
  }
  return origin + "/*";
}

GObjectPtr<WebKitUserContentManager> make_content_manager(Application& app,
                                                          const std::string& label) {
  auto manager = adopt(webkit_user_content_manager_new());
  // Only pages of the local origin get the bridge and the global interfaces, and in a
  // development run the pages of the development server.
  const std::string local_pattern = std::string{kAppOrigin} + "/*";
  std::vector<const gchar*> allow_list{local_pattern.c_str()};
  const auto& dev_server = app.dev_server();
  const std::string dev_pattern = dev_server ? dev_host_pattern(*dev_server) : "";
  if (!dev_pattern.empty()) {
    allow_list.push_back(dev_pattern.c_str());
  }
  allow_list.push_back(nullptr);
  add_bridge(app, label, manager.get(), allow_list);
  if (app.flavour() == BuildFlavour::Development) {
    // The console of a development run's pages reaches the log: the server's pages when it
    // shows them, else the bundle's.
    const std::vector<const gchar*> shown{
        dev_pattern.empty() ? local_pattern.c_str() : dev_pattern.c_str(), nullptr};
    add_console_forwarder(manager.get(), shown, dev_server ? dev_server->origin : kAppOrigin);
  }
  for (const std::string& script : app.page_scripts(label)) {
    const auto user_script = adopt(webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr));
    webkit_user_content_manager_add_script(manager.get(), user_script.get());
  }
  return manager;
}

WebKitWebView* make_webview(Application& app, WebKitWebContext* context, bool automation,
                            const WindowConfig& config) {
  auto content_manager = make_content_manager(app, config.label);
  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   content_manager.get(), "is-controlled-by-automation", automation ? TRUE : FALSE,
                   "is-ephemeral", config.incognito ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  // Compositing costs a third of the first paint and tens of megabytes for a page this
  // small; pages that need it can still be served by a shell built with it on.
  webkit_settings_set_hardware_acceleration_policy(settings, kHardwareAcceleration);
  webkit_settings_set_enable_javascript(settings, config.javascriptDisabled ? FALSE : TRUE);
  webkit_settings_set_enable_developer_extras(
      settings, devtools_on(config.devtools, app.flavour()) ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (config.userAgent) {
    webkit_settings_set_user_agent(settings, config.userAgent->c_str());
  }
  if (config.transparent && !config.backgroundColor) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview, &clear);
  } else if (config.backgroundColor) {
    const GdkRGBA color{config.backgroundColor->red / 255.0, config.backgroundColor->green / 255.0,
                        config.backgroundColor->blue / 255.0,
                        config.backgroundColor->alpha / 255.0};
    webkit_web_view_set_background_color(webview, &color);
  }
  const std::string local_pattern = std::string{kAppOrigin} + "/*";
  guard_script_dialogs(app, webview, {local_pattern.c_str(), nullptr});
  guard_navigation(app, webview, automation, config, app.start_address(config));
  guard_drops(webview, config);
  connect(webview, "close", on_webview_close, nullptr);
  connect(webview, "create", on_create, nullptr);
  connect(webview, "load-changed", on_load_changed,
          std::make_unique<WindowSignals>(WindowSignals{&app, config.label}));
  connect(webview, "load-failed", on_load_failed,
          std::make_unique<WindowSignals>(WindowSignals{&app, config.label}));
  connect(webview, "web-process-terminated", on_web_process_terminated,
          std::make_unique<WindowSignals>(WindowSignals{&app, config.label}));
  watch_responsiveness(app, webview, config.label);
  return webview;
}

// Where the window opens and how big its client area is, in logical pixels.
struct Placement {
  int width;
  int height;
  std::optional<std::pair<int, int>> position;
};

// With preventOverflow, the window is made to fit the work area of its monitor (the one at its
// position, else the primary one), less the margin on every side when one is given.
Placement placement_of(GtkWindow* window, const WindowConfig& config) {
  Placement placement{static_cast<int>(config.width), static_cast<int>(config.height), {}};
  if (config.x && config.y) {
    placement.position = {static_cast<int>(*config.x), static_cast<int>(*config.y)};
  }
  const auto* flag = config.preventOverflow ? std::get_if<bool>(&*config.preventOverflow) : nullptr;
  if (!config.preventOverflow || (flag != nullptr && !*flag)) {
    return placement;
  }
  const auto* margin = std::get_if<LogicalPosition>(&*config.preventOverflow);
  const int margin_x = margin != nullptr ? static_cast<int>(margin->x) : 0;
  const int margin_y = margin != nullptr ? static_cast<int>(margin->y) : 0;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = placement.position
                            ? gdk_display_get_monitor_at_point(display, placement.position->first,
                                                               placement.position->second)
                            : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return placement;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  placement.width = std::max(1, std::min(placement.width, area.width - (2 * margin_x)));
  placement.height = std::max(1, std::min(placement.height, area.height - (2 * margin_y)));
  if (placement.position) {
    auto& [x, y] = *placement.position;
    x = std::clamp(x, area.x + margin_x,
                   std::max(area.x + margin_x, area.x + area.width - margin_x - placement.width));
    y = std::clamp(y, area.y + margin_y,
                   std::max(area.y + margin_y, area.y + area.height - margin_y - placement.height));
  }
  return placement;
}

// The window-manager functions a window's description can take away.
struct WindowFunctions {
  bool maximizable = true;
  bool minimizable = true;
};

// Which window-manager functions the window offers, once it has a GDK window.
void on_realize(GtkWidget* widget, gpointer data) {
  const auto* offered = static_cast<const WindowFunctions*>(data);
  if (offered->maximizable && offered->minimizable) {
    return;
  }
  offer_window_functions(GTK_WINDOW(widget), offered->maximizable, offered->minimizable);
}

// The window that `config` names as its parent, or null when it names none.
Result<GtkWindow*> parent_of(const Application& app, const WindowConfig& config) {
  if (!config.parent) {
    return static_cast<GtkWindow*>(nullptr);
  }
  GtkWindow* parent = gtk_window_of(app, *config.parent);
  if (parent == nullptr) {
    return Error{"windows[" + config.label + "].parent names no open window: \"" + *config.parent +
                 "\""};
  }
  return parent;
}

// How the window looks and behaves: its visual, theme, title, size, decorations and state.
void apply_window_config(GtkWindow* window, const WindowConfig& config) {
  if (config.transparent) {
    // Drawn with an alpha channel; a display without a compositor still shows it opaque.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window))) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  if (config.theme) {
    // GTK has one preference for the whole process.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *config.theme == Theme::Dark ? TRUE : FALSE, nullptr);
  }
  gtk_window_set_title(window, config.title.c_str());
  const Placement placement = placement_of(window, config);
  gtk_window_set_default_size(window, placement.width, placement.height);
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
  } else if (placement.position) {
    gtk_window_move(window, placement.position->first, placement.position->second);
  }
  apply_size_limits(window, {config.minWidth, config.minHeight, config.maxWidth, config.maxHeight});
  if (config.maximized) {
    gtk_window_maximize(window);
  }
  if (config.fullscreen) {
    gtk_window_fullscreen(window);
  }
}

// The application's default window icon, when it has one.
void apply_window_icon(GtkWindow* window, const AppContext& context) {
  if (const auto& icon = context.default_window_icon; icon && !icon->rgba.empty()) {
    gtk_window_set_icon(window, pixbuf_of_image(*icon).get());
  }
}

}  // namespace

void apply_size_limits(GtkWindow* window, const SizeLimits& limits) {
  // Zero in every field, the gravity too, which GDK reads only with GDK_HINT_WIN_GRAVITY.
  GdkGeometry geometry{};  // NOLINT(bugprone-invalid-enum-default-initialization)
  int hints = 0;
  if (limits.min_width || limits.min_height) {
    geometry.min_width = static_cast<int>(limits.min_width.value_or(0));
    geometry.min_height = static_cast<int>(limits.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (limits.max_width || limits.max_height) {
    geometry.max_width = static_cast<int>(limits.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(limits.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  // No hints at all takes the earlier ones back.
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

GObjectPtr<GdkPixbuf> pixbuf_of_image(const Image& image) {
  const auto bytes = adopt(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

void offer_window_functions(GtkWindow* window, bool maximizable, bool minimizable) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr) {
    return;
  }
  int functions = GDK_FUNC_ALL;
  if (!maximizable) {
    functions |= GDK_FUNC_MAXIMIZE;  // with GDK_FUNC_ALL, listed functions are removed
  }
  if (!minimizable) {
    functions |= GDK_FUNC_MINIMIZE;
  }
  // GDK's flags combine into values that its enumeration does not list.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowConfig& config) {
  Application& app = *app_;
  const auto parent = parent_of(app, config);
  if (!parent) {
    return parent.error();
  }
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (application_) {
    gtk_window_set_application(window, application_.get());
  }
  if (*parent != nullptr) {
    gtk_window_set_transient_for(window, *parent);
  }
  apply_window_config(window, config);
  apply_window_icon(window, app.context());

  WebKitWebView* webview = make_webview(app, web_context_.get(), automation_, config);
  // A box, so that a menu bar can come above the web view.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  if (config.zoomHotkeysEnabled) {
    connect(GTK_WIDGET(window), "key-press-event", on_zoom_key, webview);
  }
  if (browser_keys_on(devtools_on(config.devtools, app.flavour()))) {
    connect(GTK_WIDGET(window), "key-press-event", on_reload_key, webview);
  }

  connect(GTK_WIDGET(window), "realize", on_realize,
          std::make_unique<WindowFunctions>(WindowFunctions{.maximizable = config.maximizable,
                                                            .minimizable = config.minimizable}),
          G_CONNECT_AFTER);
  connect(GTK_WIDGET(window), "destroy", on_window_destroyed,
          std::make_unique<WindowSignals>(WindowSignals{&app, config.label}));

  webkit_web_view_load_uri(webview, app.start_address(config).c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (config.focus) {
      gtk_window_present(window);
    }
  }
  return make_native_window(window, webview, config);
}

}  // namespace dremin::gtk
