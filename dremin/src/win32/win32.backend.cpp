// The Windows backend's loop and start-up: windows from the configuration, each hosting a
// WebView2 web view (see win32.webview_host.cpp), and the message loop on the process's main
// thread. When the runtime is missing, start-up ends with the runtime's error dialog and a
// fatal report.
#include "win32/win32.backend.hpp"

#include <bcrypt.h>
#include <objbase.h>

#include <functional>
#include <map>
#include <vector>

#include "core/main_thread_queue.hpp"
#include "dremin/runtime.hpp"
#include "win32/win32.desktop.hpp"
#include "win32/win32.dpi.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview2.hpp"
#include "win32/win32.webview_host.hpp"
#include "win32/win32.window.hpp"

namespace dremin::win32 {
namespace {

// Namespace-scope objects are initialised by the run-time start-up, on the main thread.
const DWORD g_main_thread_id = GetCurrentThreadId();

// What win32.window.cpp and the web view's policy act on; start-up refuses every other window
// field set, and the application fields that no backend acts on.
constexpr SettingSet kHonouredSettings{
    "center",
    "dragDropEnabled",
    "x",
    "y",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "resizable",
    "maximizable",
    "minimizable",
    "closable",
    "title",
    "focus",
    "focusable",
    "maximized",
    "visible",
    "decorations",
    "alwaysOnTop",
    "skipTaskbar",
    "windowClassname",
    "noRedirectionBitmap",
    "backgroundColor",
    "zoomHotkeysEnabled",
    "devtools",
    "javascriptDisabled",
    // win32.downloads.cpp and win32.navigation.cpp (through the core's navigation policy).
    "security.allowDownloads",
    "security.navigationOrigins",
};

constexpr UINT kPostedWork = WM_APP + 2;
// The timer of the work that waits for an idle turn: a timer's message comes only when no
// other message, input and painting included, is waiting.
constexpr UINT_PTR kIdleTimer = 1;

// The work call_when_idle was given, UI thread only.
std::vector<std::function<void()>>& idle_work() {
  static std::vector<std::function<void()>> work;
  return work;
}

void run_idle_work(HWND hwnd) {
  KillTimer(hwnd, kIdleTimer);
  std::vector<std::function<void()>> due;
  due.swap(idle_work());
  for (auto& work : due) {
    work();
  }
}

LRESULT CALLBACK posted_work_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool idle = message == WM_TIMER && wparam == kIdleTimer;
  if (message != kPostedWork && !idle) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Exception barrier: C++ exceptions must not unwind through the system's code.
  try {
    if (idle) {
      run_idle_work(hwnd);
    } else {
      main_thread_queue().drain();
    }
  } catch (const std::exception& error) {
    fatal(std::string("uncaught exception in work posted to the main thread: ") + error.what());
  } catch (...) {
    fatal("uncaught exception in work posted to the main thread");
  }
  return 0;
}

// The UI thread's one message-only window: it runs the work posted to it, `dispatch`'s and
// the web views' answers to the local origin alike (a window's messages, unlike the thread's
// own, also reach it inside a modal loop). Made on the UI thread at start.
HWND make_posted_work_window() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = posted_work_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"DreminPostedWork";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         window_class.hInstance, nullptr);
}

class Win32Backend final : public Backend {
 public:
  [[nodiscard]] bool on_main_thread() const override {
    return GetCurrentThreadId() == g_main_thread_id;
  }

  [[nodiscard]] SettingSet honoured_settings() const override { return kHonouredSettings; }

  [[nodiscard]] std::string_view app_origin() const override { return kWebview2Origin; }

  Status init(Application& app) override {
    // Before any window: the system would stretch an unaware process's windows, and the page
    // with them, on a monitor scaled beyond 100 %.
    become_per_monitor_dpi_aware();
    // The web view's objects live in the UI thread's single-threaded apartment.
    if (const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(result)) {
      return Error{"cannot initialise COM on the main thread: " +
                   system_message(static_cast<unsigned long>(result))};
    }
    posted_work_window_ = make_posted_work_window();
    if (posted_work_window_ == nullptr) {
      return Error{"cannot make the window for work posted to the main thread: " +
                   system_message(GetLastError())};
    }
    app_ = &app;
    choose_dev_server(app);
    return Done{};
  }

  void wake_for_posted_work() override { PostMessageW(posted_work_window_, kPostedWork, 0, 0); }
  void call_when_idle(std::function<void()> work) override {
    idle_work().push_back(std::move(work));
    SetTimer(posted_work_window_, kIdleTimer, USER_TIMER_MINIMUM, nullptr);
  }

  Status fill_random(std::span<std::uint8_t> bytes) override {
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Error{"cannot read the system's random source"};
    }
    return Done{};
  }

  int run_loop() override {
    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
      if (translate_menu_accelerator(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return got < 0 ? 1 : static_cast<int>(message.wParam);
  }

  void quit_loop() override { PostQuitMessage(0); }
  void exit_from_loop(int code) override { PostQuitMessage(code); }

  // A window opened while the loop runs is made as a startup one is: it exists at once, and
  // its web view comes from the shared environment once the runtime has made its controller.
  [[nodiscard]] bool opens_windows_at_run_time() const override { return true; }

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override {
    Application* app = app_;
    auto window = Window::create(config, app->context().default_window_icon,
                                 [this, app, label = config.label] {
                                   windows_.erase(label);
                                   app->window_destroyed(label);
                                 });
    if (!window) {
      return window.error();
    }
    // Any channel's runtime will do; the stable runtime's installed version alone would miss a
    // machine with a preview channel only.
    const std::optional<std::wstring> runtime = webview2_runtime_dll();
    if (!runtime) {
      show_missing_webview2_dialog(nullptr);
      return Error{std::string{kMissingWebview2Error}};
    }
    if (!environment_.started()) {
      const auto folder = webview2_user_data_folder(app->config().identifier);
      if (!folder) {
        return Error{"cannot find the user's local application data folder"};
      }
      if (auto started = environment_.start(*runtime, *folder, app->package().name); !started) {
        return started.error();
      }
    }
    auto webview = std::make_shared<WebviewHost>(*app, window.value()->handle(), config);
    window.value()->attach_webview(webview);
    webview->attach(environment_);
    window.value()->show();
    windows_[config.label] = window.value()->handle();
    return make_native_window(window.value()->handle(), std::move(webview));
  }

  [[nodiscard]] std::string folder(Folder which) const override { return user_folder(which); }
  [[nodiscard]] PathStyle path_style() const override { return PathStyle::Windows; }

  // Nothing of these is offered on Windows yet.
  void set_dark_theme(bool /*dark*/) override {}
  [[nodiscard]] Result<Image> decode_image(std::span<const std::uint8_t> /*bytes*/) const override {
    return Error{"cannot decode the image: no image decoder on this platform"};
  }

  void open_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done) override {
    launch_uri(uri, program, std::move(done));
  }
  void reveal_items(const std::vector<std::string>& paths, OpenFinished done) override {
    show_items(paths, std::move(done));
  }
  [[nodiscard]] std::string file_uri(const std::string& absolute_path) const override {
    return file_uri_of(absolute_path);
  }

  // The dialogs run their own modal loops: each starts on a later turn of the loop, so that
  // the call that asked for it has returned to the web view first.
  void show_file_dialog(const std::string& window_label, const FileDialog& dialog,
                        FilesChosen done) override {
    call_when_idle([this, window_label, dialog, done = std::move(done)] {
      done(run_file_dialog(window_of(window_label), dialog));
    });
  }
  void show_message_dialog(const std::string& window_label, const MessageDialog& dialog,
                           MessageAnswered done) override {
    call_when_idle([this, window_label, dialog, done = std::move(done)] {
      done(run_message_dialog(window_of(window_label), app_->package().name, dialog));
    });
  }
  void read_clipboard_text(ClipboardTextRead done) override {
    done(read_clipboard_text_of(posted_work_window_));
  }
  Status write_clipboard_text(const std::string& text) override {
    return write_clipboard_text_of(posted_work_window_, text);
  }
  void read_clipboard_image(ClipboardImageRead done) override {
    done(read_clipboard_image_of(posted_work_window_));
  }
  Status write_clipboard_image(const Image& image) override {
    return write_clipboard_image_of(posted_work_window_, image);
  }
  Status send_notification(const Notification& notification) override {
    return show_notification_balloon(posted_work_window_, notification_icon_added_, notification);
  }

 private:
  [[nodiscard]] HWND window_of(const std::string& label) const {
    const auto found = windows_.find(label);
    return found == windows_.end() || IsWindow(found->second) == FALSE ? nullptr : found->second;
  }

  std::map<std::string, HWND> windows_;
  bool notification_icon_added_ = false;
  HWND posted_work_window_ = nullptr;
  Application* app_ = nullptr;
  Webview2Environment environment_;
};

}  // namespace
}  // namespace dremin::win32

namespace dremin {

std::unique_ptr<Backend> make_native_backend() {
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace dremin
