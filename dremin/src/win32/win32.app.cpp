// The Windows run operation: windows from the configuration, the WebView2 Runtime check and
// the message loop on the process's main thread.
//
// Hosting the web view itself needs the WebView2 SDK, which this build does not have: when
// the runtime is installed the window opens without a web view; when it is missing, start-up
// ends with the runtime's error dialog and a fatal report, as it will with hosting in place.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "win32/win32.webview2.hpp"
#include "win32/win32.window.hpp"

namespace dremin {
namespace {

// Namespace-scope objects are initialised by the run-time start-up, on the main thread.
const DWORD g_main_thread_id = GetCurrentThreadId();

class Application final : public AppHandle {
 public:
  Application(AppContext context, std::map<std::string, std::unique_ptr<Plugin>> plugins,
              CommandHandler handler)
      : context_(std::move(context)), plugins_(std::move(plugins)), handler_(std::move(handler)) {}

  [[nodiscard]] const AppConfig& config() const override { return context_.config; }
  [[nodiscard]] const PackageIdentity& package() const override { return context_.package; }
  [[nodiscard]] const ResolvedGrants& grants() const override {
    return context_.permissions.grants;
  }

  Result<bool> build() {
    try {
      for (auto& [name, plugin] : plugins_) {
        plugin->initialize(*this);
      }
      context_.assets->setup();
    } catch (const std::exception& error) {
      return Error{error.what()};
    }
    return true;
  }

  // Creates the windows marked for creation at start; any failure is fatal.
  void create_windows() {
    for (const WindowConfig& window_config : context_.config.windows) {
      if (!window_config.create) {
        continue;
      }
      auto window = win32::Window::create(window_config, context_.default_window_icon,
                                          [this] { window_destroyed(); });
      if (!window) {
        fatal("Failed to setup app: " + window.error().message);
      }
      ++open_windows_;
      if (!win32::installed_webview2_version()) {
        win32::show_missing_webview2_dialog(nullptr);
        fatal("Failed to setup app: " + std::string(win32::kMissingWebview2Error));
      }
      window.value()->show();
    }
  }

  [[noreturn]] void run_loop() {
    int exit_code = 0;
    if (open_windows_ > 0) {
      MSG message{};
      BOOL got = 0;
      while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      exit_code = got < 0 ? 1 : static_cast<int>(message.wParam);
    }
    exit_process(exit_code);
  }

 private:
  void window_destroyed() {
    if (--open_windows_ == 0) {
      PostQuitMessage(0);
    }
  }

  AppContext context_;
  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  int open_windows_ = 0;
};

}  // namespace

Error Builder::run(AppContext context) && {
  if (GetCurrentThreadId() != g_main_thread_id) {
    fatal("the event loop must be created on the main thread");
  }
  // The application lives until the process ends; the loop never returns.
  auto* application = new Application(std::move(context), std::move(plugins_), std::move(handler_));
  if (auto built = application->build(); !built) {
    delete application;
    return built.error();
  }
  application->create_windows();
  application->run_loop();
}

}  // namespace dremin
