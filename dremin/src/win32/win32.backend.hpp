// The Windows backend: native top-level windows on the process's message loop, with the
// WebView2 Runtime check. Each of its parts lives in a file of its own; this is what they share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.hpp"
#include "core/backend.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {

// Its start-up, loop, windows, dialogs, clipboard and notifications are in win32.backend.cpp;
// the opener and the folders are defined in the files of their jobs.
class Win32Backend final : public Backend {
 public:
  [[nodiscard]] bool on_main_thread() const override;
  [[nodiscard]] SettingSet honoured_settings() const override;
  [[nodiscard]] std::span<const UnsupportedCommand> unsupported_commands() const override;
  [[nodiscard]] std::string_view app_origin() const override { return kWebview2Origin; }
  Status init(Application& app) override;
  Status fill_random(std::span<std::uint8_t> bytes) override;
  int run_loop() override;
  void quit_loop() override;
  void exit_from_loop(int code) override;
  void wake_for_posted_work() override;
  void call_when_idle(std::function<void()> work) override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override;
  // A window opened while the loop runs is made as a startup one is: it exists at once, and
  // its web view comes from the shared environment once the runtime has made its controller.
  [[nodiscard]] bool opens_windows_at_run_time() const override { return true; }

  // Nothing of the theme and of decoding images is offered on Windows yet.
  void set_dark_theme(bool /*dark*/) override {}
  [[nodiscard]] std::string folder(Folder which) const override;
  [[nodiscard]] PathStyle path_style() const override { return PathStyle::Windows; }
  [[nodiscard]] Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;

  void open_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done) override;
  void reveal_items(const std::vector<std::string>& paths, OpenFinished done) override;
  [[nodiscard]] std::string file_uri(const std::string& absolute_path) const override;

  void show_file_dialog(const std::string& window_label, const FileDialog& dialog,
                        FilesChosen done) override;
  void show_message_dialog(const std::string& window_label, const MessageDialog& dialog,
                           MessageAnswered done) override;
  void read_clipboard_text(ClipboardTextRead done) override;
  Status write_clipboard_text(const std::string& text) override;
  void read_clipboard_image(ClipboardImageRead done) override;
  Status write_clipboard_image(const Image& image) override;
  Status send_notification(const Notification& notification) override;
  [[nodiscard]] TrayTraits tray_traits() const override;
  void create_tray(const TrayLook& look, TrayEventReported reported, MenuActivated activated,
                   TrayMade done) override;

 private:
  bool notification_icon_added_ = false;
  HWND posted_work_window_ = nullptr;
  Application* app_ = nullptr;
  Webview2Environment environment_;
};

// The window `hwnd` and its web view as the core's facilities see them.
std::unique_ptr<NativeWindow> make_native_window(HWND hwnd, std::shared_ptr<WebviewHost> webview);
// The handle of the application's open window `label`; null when none of that label is open.
HWND handle_of(const Application& app, std::string_view label);

// In a development build asked for a development server at run time: when that server takes
// a connection, the run shows its pages instead of the bundle's.
void choose_dev_server(Application& app);

}  // namespace dremin::win32
