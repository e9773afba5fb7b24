// The run operation on GTK: builds the application on the main thread, creates the start-up
// windows and runs the event loop until the last window has closed.
#include "gtk/gtk.app.hpp"

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

// The per-process key that the bridge script carries and every call must present.
Result<std::string> make_ipc_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error{"cannot read the system's random source"};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    key += kHex[byte >> 4U];
    key += kHex[byte & 0xFU];
  }
  return key;
}

// The web view's data and cache folders are the application's own, named by its identifier.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const AppConfig& config) {
  GCharPtr data_dir{g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr)};
  GCharPtr cache_dir{g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr)};
  return adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                   "base-cache-directory", cache_dir.get(), nullptr)));
}

bool on_main_thread() {
  return getpid() == static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace

GtkApp::GtkApp(AppContext context, std::map<std::string, std::unique_ptr<Plugin>> plugins,
               CommandHandler handler)
    : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)) {}

const WindowState* GtkApp::window_of(WebKitWebView* webview) const {
  for (const auto& [label, state] : windows_) {
    if (state.webview == webview) {
      return &state;
    }
  }
  return nullptr;
}

const WindowState* GtkApp::window_of(WebKitUserContentManager* manager) const {
  for (const auto& [label, state] : windows_) {
    if (webkit_web_view_get_user_content_manager(state.webview) == manager) {
      return &state;
    }
  }
  return nullptr;
}

WindowState* GtkApp::window(std::string_view label) {
  const auto found = windows_.find(std::string{label});
  return found == windows_.end() ? nullptr : &found->second;
}

Status GtkApp::start() {
  auto key = make_ipc_key();
  if (!key) {
    return key.error();
  }
  ipc_key_ = std::move(key).value();
  automation_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

  auto data_manager = make_data_manager(context_.config);
  web_context_ = adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), nullptr)));
  // A small app shows a handful of local files: keep as little in memory as possible.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  register_asset_scheme(*this);
  if (automation_) {
    enable_automation(*this);
  }

  page_scripts_.push_back(bridge_script(*this));
  for (const std::string_view script : context_.global_scripts) {
    page_scripts_.emplace_back(script);
  }
  for (const auto& [name, plugin] : plugins_) {
    plugin->initialize(*this);
    if (std::string script = plugin->page_script(); !script.empty()) {
      page_scripts_.push_back(std::move(script));
    }
  }
  context_.assets->setup();

  for (const WindowConfig& window_config : context_.config.windows) {
    if (!window_config.create) {
      continue;
    }
    if (auto created = create_window(*this, window_config); !created) {
      fatal("Failed to setup app: " + created.error().message);
    }
  }
  return Done{};
}

}  // namespace dremin::gtk

namespace dremin {

Error Builder::run(AppContext context) && {
  if (!gtk::on_main_thread()) {
    fatal("the event loop can only be created on the main thread");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string{"cannot open the display"} +
                 (display != nullptr ? std::string{" \""} + display + "\""
                                     : std::string{" (DISPLAY is not set)"})};
  }
  // The application lives until the process ends; it is never destroyed.
  gtk::add_builtin_facilities(plugins_);
  auto* app = new gtk::GtkApp(std::move(context), std::move(plugins_),
                              std::move(handler_));  // NOLINT(cppcoreguidelines-owning-memory)
  if (auto started = app->start(); !started) {
    return started.error();
  }
  if (app->windows().empty()) {
    // Nothing to wait for: the loop would never end.
    exit_process(0);
  }
  gtk_main();
  exit_process(0);
}

}  // namespace dremin
