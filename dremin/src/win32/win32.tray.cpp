// Tray icons on Windows: each icon is one of the notification area's (Shell_NotifyIconW), on
// a hidden top-level window that gets their callback messages (a popup menu needs a window
// that can be in the foreground). The icon's HICON is made from its RGBA pixels; its menu is
// the Win32 menu code's popup, tracked at the pointer. When the shell starts again
// ("TaskbarCreated"), every shown icon is added anew.
#include "win32/win32.tray.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <map>
#include <string>
#include <utility>

#include "dremin/runtime.hpp"
#include "win32/win32.handles.hpp"
#include "win32/win32.icon.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

class Win32Tray;

// The icons by id, UI thread only.
std::map<UINT, Win32Tray*>& icons() {
  static std::map<UINT, Win32Tray*> held;
  return held;
}

LRESULT CALLBACK tray_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

UINT taskbar_created() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

HWND tray_window() {
  static const HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = tray_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    RegisterClassW(&window_class);
    return CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, window_class.hInstance, nullptr);
  }();
  return window;
}

class Win32Tray final : public NativeTray {
 public:
  Win32Tray(UINT id, TrayEventReported reported, MenuActivated activated)
      : id_(id), reported_(std::move(reported)), activated_(std::move(activated)) {
    icons()[id_] = this;
  }
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;
  ~Win32Tray() override {
    icons().erase(id_);
    if (added_) {
      NOTIFYICONDATAW data = identity();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
  }

  Status update(const TrayLook& look) override {
    TrayLook before = std::exchange(look_, look);
    auto shown = show();
    if (!shown) look_ = std::move(before);
    return shown;
  }

  Status show_menu() override {
    // Copies: what the chosen item does may take this icon away.
    const std::shared_ptr<const MenuItem> menu = look_.menu;
    const MenuActivated activated = activated_;
    if (!menu) return Error{"the tray icon has no menu"};
    const HWND window = tray_window();
    auto tracked = track_popup_menu(window, *menu, std::nullopt, 1, activated);
    // As the shell asks of a menu of a notification icon: the next click elsewhere closes it.
    PostMessageW(window, WM_NULL, 0, 0);
    return tracked;
  }

  // Shows the look: adds, changes or deletes the icon as the look and the shell need.
  Status show() {
    NOTIFYICONDATAW data = identity();
    if (!look_.visible) {
      if (added_) Shell_NotifyIconW(NIM_DELETE, &data);
      added_ = false;
      return Done{};
    }
    IconHandle icon{look_.icon ? make_icon_handle(*look_.icon) : nullptr};
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon ? icon.get() : LoadIconW(nullptr, IDI_APPLICATION);  // NOLINT
    wcsncpy_s(data.szTip, widen(look_.tooltip).c_str(), _TRUNCATE);
    if (!added_) {
      if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
        return Error{"the notification area took no icon"};
      }
      added_ = true;
      data.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &data);
    } else if (Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
      return Error{"the notification area refused the icon's change"};
    }
    // The shell keeps a copy of the icon it was given.
    icon_ = std::move(icon);
    return Done{};
  }

  // The shell started again and has none of the icons.
  void shell_restarted() {
    added_ = false;
    static_cast<void>(show());
  }

  void report(UINT event, WPARAM point) {
    TrayEvent reported;
    switch (event) {
      case WM_LBUTTONUP:
        break;
      case WM_RBUTTONUP:
        reported.button = TrayButton::Right;
        break;
      case WM_MBUTTONUP:
        reported.button = TrayButton::Middle;
        break;
      case WM_LBUTTONDBLCLK:
        reported.kind = TrayEventKind::DoubleClick;
        break;
      case WM_RBUTTONDBLCLK:
        reported.kind = TrayEventKind::DoubleClick;
        reported.button = TrayButton::Right;
        break;
      case WM_MBUTTONDBLCLK:
        reported.kind = TrayEventKind::DoubleClick;
        reported.button = TrayButton::Middle;
        break;
      default:
        return;  // presses, moves and the keyboard's selections
    }
    reported.position = std::pair<double, double>{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    const TrayEventReported told = reported_;  // what it does may take this icon away
    told(reported);
  }

 private:
  [[nodiscard]] NOTIFYICONDATAW identity() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray_window();
    data.uID = id_;
    return data;
  }

  UINT id_;
  TrayEventReported reported_;
  MenuActivated activated_;
  TrayLook look_;
  IconHandle icon_;
  bool added_ = false;
};

LRESULT CALLBACK tray_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Exception barrier: C++ exceptions must not unwind through the system's code.
  try {
    if (message == kTrayCallback) {
      const auto found = icons().find(HIWORD(lparam));
      if (found != icons().end()) found->second->report(LOWORD(lparam), wparam);
      return 0;
    }
    if (message == taskbar_created() && message != 0) {
      for (const auto& [id, icon] : icons()) icon->shell_restarted();
      return 0;
    }
  } catch (const std::exception& error) {
    fatal(std::string("uncaught exception in a tray icon's message: ") + error.what());
  } catch (...) {
    fatal("uncaught exception in a tray icon's message");
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Result<std::unique_ptr<NativeTray>> add_tray_icon(const TrayLook& look, TrayEventReported reported,
                                                  MenuActivated activated) {
  if (tray_window() == nullptr) {
    return Error{"cannot make the window of the tray icons: " + system_message(GetLastError())};
  }
  taskbar_created();
  static UINT last_id = 0;
  auto icon = std::make_unique<Win32Tray>(++last_id, std::move(reported), std::move(activated));
  if (auto shown = icon->update(look); !shown) return shown.error();
  return std::unique_ptr<NativeTray>{std::move(icon)};
}

}  // namespace dremin::win32
