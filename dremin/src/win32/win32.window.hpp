// Native top-level windows made from a WindowConfig.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/backend.hpp"
#include "dremin/config.hpp"
#include "dremin/context.hpp"
#include "dremin/result.hpp"

namespace dremin::win32 {

class WebviewHost;

// One top-level window. Lives on the UI thread; destroyed with its native window.
class Window {
 public:
  // Creates the native window, hidden until show(); `on_destroyed` runs once when the
  // native window is gone.
  static Result<Window*> create(const WindowConfig& config, const std::optional<Icon>& icon,
                                std::function<void()> on_destroyed);

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Shows the window as its configuration asks (visible, maximised, focused).
  void show();
  // The web view that fills the client area, follows its size and closes with the window.
  void attach_webview(std::shared_ptr<WebviewHost> webview) { webview_ = std::move(webview); }
  [[nodiscard]] HWND handle() const { return hwnd_; }
  // The window of a native window made by create, or null.
  static Window* of(HWND hwnd);
  // The bounds of the client area that the system keeps to when the user resizes.
  void set_size_limits(const SizeLimits& limits);
  // The window's icon in the title bar and on the taskbar; null for none.
  void set_icon(const Icon* icon);
  [[nodiscard]] const std::string& label() const { return label_; }

 private:
  Window(const WindowConfig& config, std::function<void()> on_destroyed);
  // Sizes and places the new window as configured, in logical pixels at its monitor's scale.
  void place();
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  const std::string label_;
  const WindowConfig config_;
  std::function<void()> on_destroyed_;
  HWND hwnd_ = nullptr;
  SizeLimits limits_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::shared_ptr<WebviewHost> webview_;
};

}  // namespace dremin::win32
