// The Linux backend's loop and start-up: GTK on the process's main thread, one web context
// for every web view, the local origin and automation set up before the first window.
#include "gtk/gtk.backend.hpp"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/main_thread_queue.hpp"
#include "gtk/gtk.command_support.hpp"

namespace dremin::gtk {
namespace {

// What gtk.window.cpp acts on. Refused here, for want of a GTK or WebKitGTK means:
// contentProtected, windowClassname, noRedirectionBitmap,
// shadow, windowEffects, proxyUrl and dataDirectory (one web context serves every window),
// backgroundThrottling, and the fields of other systems' windows and web views (titleBarStyle,
// trafficLightPosition, hiddenTitle, acceptFirstMouse, tabbingIdentifier, additionalBrowserArgs,
// browserExtensionsEnabled, browserAcceleratorKeys, useHttpsScheme, allowLinkPreview,
// disableInputAccessoryView, dataStoreIdentifier, profileIdentifier, scrollBarStyle,
// limitNavigationsToAppBoundDomains, activityName, createdByActivityName,
// requestedBySceneIdentifier, generalAutofillEnabled, onNewWindow); and of the application's
// fields trayIcon, facilitySettings, security.capabilities (resolved at build time),
// security.pattern's isolation, security.localFileProtocol and its scope.
constexpr SettingSet kHonouredSettings{
    "userAgent",
    "dragDropEnabled",
    "center",
    "x",
    "y",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "preventOverflow",
    "resizable",
    "maximizable",
    "minimizable",
    "closable",
    "title",
    "fullscreen",
    "focus",
    "focusable",
    "transparent",
    "maximized",
    "visible",
    "decorations",
    "alwaysOnBottom",
    "alwaysOnTop",
    "visibleOnAllWorkspaces",
    "skipTaskbar",
    "theme",
    "incognito",
    "parent",
    "zoomHotkeysEnabled",
    "devtools",
    "backgroundColor",
    "javascriptDisabled",
    "security.allowDownloads",
    "security.navigationOrigins",
};

}  // namespace

bool GtkBackend::on_main_thread() const {
  return getpid() == static_cast<pid_t>(syscall(SYS_gettid));
}

std::span<const UnsupportedCommand> GtkBackend::unsupported_commands() const {
  return kUnsupportedCommands;
}

SettingSet GtkBackend::honoured_settings() const {
  return kHonouredSettings;
}

Status GtkBackend::init(Application& app) {
  // The window's class (WM_CLASS) is the identifier, as are the desktop entry's name and the
  // application's id, so that a desktop matches the window to its entry.
  // GTK would write the class with a capital first letter; it is set after GTK's start-up.
  g_set_prgname(app.config().identifier.c_str());
  // Before GTK starts any thread of its own that could read the environment. The bus comes
  // last: its connection has a thread of GLib's, which only reads and writes messages.
  disable_unused_compositing();
  keep_freed_heap_memory();
  session_bus_ = settle_session_bus();
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string{"cannot open the display"} +
                 (display != nullptr ? std::string{" \""} + display + "\""
                                     : std::string{" (DISPLAY is not set)"})};
  }
  gdk_set_program_class(app.config().identifier.c_str());
  app_ = &app;
  automation_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  application_ = register_instance(app.config(), automation_, session_bus_.get());
  auto data_manager = make_data_manager(app.config(), data_lock_);
  web_context_ = adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), nullptr)));
  // A small app shows a handful of local files: keep as little in memory as possible.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(app, web_context_.get());
  guard_downloads(app, web_context_.get());
  choose_dev_server(app);
  if (automation_) {
    enable_automation(app, web_context_.get());
  }
  return Done{};
}

Status GtkBackend::fill_random(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::span<std::uint8_t> rest = bytes.subspan(filled);
    const ssize_t got = getrandom(rest.data(), rest.size(), 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error{"cannot read the system's random source"};
    }
    filled += static_cast<std::size_t>(got);
  }
  return Done{};
}

int GtkBackend::run_loop() {
  gtk_main();
  return exit_code_;
}

void GtkBackend::quit_loop() {
  gtk_main_quit();
}

void GtkBackend::exit_from_loop(int code) {
  call_when_idle([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

void GtkBackend::wake_for_posted_work() {
  // Safe from any thread: the source is attached to the default context, which the loop runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer /*data*/) -> gboolean {
        guarded([] { main_thread_queue().drain(); });
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void GtkBackend::call_when_idle(std::function<void()> work) {
  // Below GTK's drawing and every event source: input and frames go first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        guarded([data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),  // NOLINT(cppcoreguidelines-owning-memory)
      [](gpointer data) {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
        delete static_cast<std::function<void()>*>(data);
      });
}

void GtkBackend::set_dark_theme(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

void GtkBackend::create_tray(const TrayLook& look, TrayEventReported reported,
                             MenuActivated activated, TrayMade done) {
  create_status_notifier_item(session_bus_.get(), app_->config().identifier, look,
                              std::move(reported), std::move(activated), std::move(done));
}

}  // namespace dremin::gtk

namespace dremin {

std::unique_ptr<Backend> make_native_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace dremin
