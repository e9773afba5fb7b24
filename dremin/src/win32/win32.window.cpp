/*
 * Turns a WindowConfig into a native window and ties one Window object to it through the window's
 * user data. While create is still inside CreateWindowExW, the system calls procedure, which
 * stores the pointer and the handle; the later steps (size, icon, close item) rely on both. From
 * then on messages pass through procedure to handle_message, which tells the attached web view
 * about size, moves and focus. The same style functions serve creation, placing and size limits,
 * so the frame is computed alike in each. The object ends at WM_NCDESTROY, and no pointer to it
 * may be used after that.
 */
#include "win32/win32.window.hpp"

#include <exception>
#include <string>

#include "dremin/runtime.hpp"
#include "win32/win32.dpi.hpp"
#include "win32/win32.icon.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

constexpr wchar_t kDefaultClassName[] = L"Dremin Window";

Status register_class(const std::wstring& name, WNDPROC procedure,
                      const std::optional<Color>& background) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // A system colour given as a class brush must be its index plus one, so that no colour is
  // mistaken for a null brush.
  window_class.hbrBackground =
      background ? CreateSolidBrush(RGB(background->red, background->green, background->blue))
                 : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  // A class that is already registered counts as success, so a second window with the same class
  // name can be made.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"cannot register window class: " + system_message(GetLastError())};
  }
  return Done{};
}

// Without decorations the window is a bare WS_POPUP, and the maximise and minimise boxes are left
// out because they belong to a caption. A resizable one still gets WS_THICKFRAME. WS_VISIBLE is
// not set here: the window stays hidden until show().
DWORD style_of(const WindowConfig& config) {
  DWORD style = config.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  // Keeps the parent's painting out of its child windows' areas, so a background erase does not
  // draw over them.
  style |= WS_CLIPCHILDREN;
  if (config.resizable) {
    style |= WS_THICKFRAME;
  }
  if (config.decorations && config.maximizable) {
    style |= WS_MAXIMIZEBOX;
  }
  if (config.decorations && config.minimizable) {
    style |= WS_MINIMIZEBOX;
  }
  return style;
}

DWORD extended_style_of(const WindowConfig& config) {
  DWORD style = WS_EX_APPWINDOW;
  if (config.alwaysOnTop) {
    style |= WS_EX_TOPMOST;
  }
  if (config.skipTaskbar) {
    // WS_EX_APPWINDOW would force a taskbar button, so it is taken out before WS_EX_TOOLWINDOW is
    // put in.
    style = (style & ~static_cast<DWORD>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
  }
  if (config.noRedirectionBitmap) {
    style |= WS_EX_NOREDIRECTIONBITMAP;
  }
  if (!config.focusable) {
    style |= WS_EX_NOACTIVATE;
  }
  return style;
}

}  // namespace

Window::Window(const WindowConfig& config, std::function<void()> on_destroyed)
    : label_(config.label),
      config_(config),
      on_destroyed_(std::move(on_destroyed)),
      limits_{config.minWidth, config.minHeight, config.maxWidth, config.maxHeight} {}

Window::~Window() {
  if (big_icon_ != nullptr) {
    DestroyIcon(big_icon_);
  }
}

Result<Window*> Window::create(const WindowConfig& config, const std::optional<Icon>& icon,
                               std::function<void()> on_destroyed) {
  const std::wstring class_name =
      config.windowClassname ? widen(*config.windowClassname) : kDefaultClassName;
  if (auto registered = register_class(class_name, &Window::procedure, config.backgroundColor);
      !registered) {
    return registered.error();
  }

  const DWORD style = style_of(config);
  const DWORD extended = extended_style_of(config);
  // Made at the configured place, unscaled: only a window knows its monitor's scale. Sized
  // and placed in physical pixels once it does.
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  // A position counts only when both coordinates are given; with x alone the system's default
  // place is kept. Centring is left to place(), which knows the frame's size.
  if (config.x && config.y && !config.center) {
    x = to_physical(*config.x, 1);
    y = to_physical(*config.y, 1);
  }

  // Owned by its native window from WM_NCCREATE on, freed at WM_NCDESTROY.
  auto* window = new Window(config, std::move(on_destroyed));
  // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how procedure finds
  // the object before this call returns.
  const HWND hwnd =
      CreateWindowExW(extended, class_name.c_str(), widen(config.title).c_str(), style, x, y,
                      to_physical(config.width, 1), to_physical(config.height, 1), nullptr, nullptr,
                      GetModuleHandleW(nullptr), window);
  if (hwnd == nullptr) {
    // Read before anything else, since another system call could overwrite the thread's last
    // error.
    const DWORD code = GetLastError();
    if (window->hwnd_ == nullptr) {
      delete window;  // WM_NCCREATE never came
    }
    return Error{"cannot create window " + config.label + ": " + system_message(code)};
  }
  // Needs hwnd_, which procedure has set by now. The window is still hidden, so the move from the
  // provisional size is not seen.
  window->place();
  if (icon) {
    window->set_icon(&*icon);
  }
  if (!config.closable) {
    EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  return window;
}

// The pointer is in the user data from WM_NCCREATE until WM_NCDESTROY; before and after that the
// slot is 0 and the result is null.
Window* Window::of(HWND hwnd) {
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Window::set_size_limits(const SizeLimits& limits) {
  // Stored first: SetWindowPos below makes the system send WM_GETMINMAXINFO before it returns, and
  // that handler reads limits_.
  limits_ = limits;
  // The system asks for the limits again as the frame changes; a window now outside them is
  // brought inside.
  RECT frame{};
  GetWindowRect(hwnd_, &frame);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::set_icon(const Icon* icon) {
  HICON made = icon != nullptr ? make_icon_handle(*icon) : nullptr;
  // One handle serves both sizes, so it is destroyed once. The window gets the new handle before
  // the old one is destroyed and so does not refer to a dead icon. A null icon sends null and
  // clears both.
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made));
  if (big_icon_ != nullptr) {
    DestroyIcon(big_icon_);
  }
  big_icon_ = made;
}

void Window::place() {
  const UINT dpi = dpi_of(hwnd_);
  const double scale = static_cast<double>(dpi) / kLogicalDpi;
  // The configured size is that of the client area; the frame comes on top.
  const SIZE frame =
      frame_size_for_client(to_physical(config_.width, scale), to_physical(config_.height, scale),
                            style_of(config_), extended_style_of(config_), dpi);
  RECT now{};
  GetWindowRect(hwnd_, &now);
  int x = now.left;
  int y = now.top;
  // Centring wins over a position, as in the GTK backend.
  if (config_.center) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // The work area leaves out the taskbar and need not start at 0, hence the added left and top.
    // With a work area from 0 to 1920 and a frame 816 wide, x is (1920 - 816) / 2 = 552.
    x = work.left + (work.right - work.left - frame.cx) / 2;
    y = work.top + (work.bottom - work.top - frame.cy) / 2;
  } else if (config_.x && config_.y) {
    x = to_physical(*config_.x, scale);
    y = to_physical(*config_.y, scale);
  }
  SetWindowPos(hwnd_, nullptr, x, y, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::show() {
  if (!config_.visible) {
    return;
  }
  int command = config_.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
  // Maximised overrides the focus choice: SW_SHOWMAXIMIZED activates the window even when focus is
  // false.
  if (config_.maximized) {
    command = SW_SHOWMAXIMIZED;
  }
  ShowWindow(hwnd_, command);
  UpdateWindow(hwnd_);
}

LRESULT CALLBACK Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object is
  // stored yet; they get the default handling.
  if (window == nullptr) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Exception barrier: C++ exceptions must not unwind through the system's code.
  try {
    return window->handle_message(message, wparam, lparam);
  } catch (const std::exception& error) {
    fatal(std::string("uncaught exception in the window procedure: ") + error.what());
  } catch (...) {
    fatal("uncaught exception in the window procedure");
  }
}

LRESULT Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const DWORD style = style_of(config_);
      const DWORD extended = extended_style_of(config_);
      const UINT dpi = dpi_of(hwnd_);
      const double scale = static_cast<double>(dpi) / kLogicalDpi;
      // Limits are for the client area in logical pixels, but the system wants the outer frame in
      // physical ones. At scale 1.5 a width of 400 becomes 600, plus the borders.
      auto outer = [&](double width, double height) {
        const SIZE frame = frame_size_for_client(to_physical(width, scale),
                                                 to_physical(height, scale), style, extended, dpi);
        return POINT{frame.cx, frame.cy};
      };
      if (limits_.min_width || limits_.min_height) {
        // The system takes width and height together, so an unset one needs a neutral value: 0 as
        // a minimum, a million as a maximum. With neither set, the system's own default stays.
        const POINT size = outer(limits_.min_width.value_or(0), limits_.min_height.value_or(0));
        limits->ptMinTrackSize = size;
      }
      if (limits_.max_width || limits_.max_height) {
        const POINT size = outer(limits_.max_width.value_or(1e6), limits_.max_height.value_or(1e6));
        limits->ptMaxTrackSize = size;
      }
      return 0;
    }
    case WM_SIZE:
      if (webview_) {
        // Hidden while minimised, shown again on restore; otherwise it fills the client area
        // (a minimised window has none).
        webview_->set_minimised(wparam == SIZE_MINIMIZED);
        if (wparam != SIZE_MINIMIZED) {
          webview_->fit();
        }
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_MOVE:
      if (webview_) {
        webview_->parent_moved();
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    // The web view takes no keyboard focus by itself: it is given it whenever the window is
    // activated (Alt+Tab included) or focused, so typing works without a click.
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimised, so focus is not passed on. If the web
      // view does not take it, the default handling focuses the window itself.
      if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && webview_ &&
          webview_->take_focus()) {
        return 0;
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_SETFOCUS:
      if (webview_) {
        webview_->take_focus();
      }
      return 0;
    // Moved to a monitor of another scale (or its scale changed): the system suggests the
    // frame that keeps the window's logical size there.
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_COMMAND:
      // From the menu bar or one of its accelerators (not a control's).
      if (HIWORD(wparam) <= 1 && lparam == 0 && run_menu_command(hwnd_, LOWORD(wparam))) {
        return 0;
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_DESTROY:
      forget_menu_bar(hwnd_);
      // Moved out before close(), so messages that arrive while it closes find webview_ null and
      // do not reach it.
      if (auto webview = std::move(webview_)) {
        webview->close();
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_NCDESTROY: {
      // The handle and the callback are copied to locals because delete this frees the members.
      // The user data is cleared first, so of() gives null inside the callback, and nothing after
      // the delete may touch a member.
      const HWND hwnd = hwnd_;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      auto on_destroyed = std::move(on_destroyed_);
      delete this;
      if (on_destroyed) {
        on_destroyed();
      }
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

}  // namespace dremin::win32
