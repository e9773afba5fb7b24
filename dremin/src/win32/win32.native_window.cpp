// A native window and its web view as the core's facilities see them. The process is per-monitor
// DPI aware, so the system speaks physical pixels; the core is answered in logical ones, at the
// scale of the window's monitor.
#include <shellscalingapi.h>

#include <array>
#include <cmath>
#include <string>

#include "win32/win32.backend.hpp"
#include "win32/win32.dpi.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"
#include "win32/win32.window.hpp"

namespace dremin::win32 {
namespace {

Rect rect_of(const RECT& area, double scale) {
  return {area.left / scale, area.top / scale, (area.right - area.left) / scale,
          (area.bottom - area.top) / scale};
}

// The monitor's scale, from shcore (Windows 8.1 on, looked up at run time); 1 without it.
double monitor_scale(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static const auto get_dpi = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // GetProcAddress returns a generic function pointer; the signature is the system's.
    return shcore == nullptr ? nullptr
                             : reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  UINT x = 0;
  UINT y = 0;
  if (get_dpi == nullptr || FAILED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) {
    return 1;
  }
  return static_cast<double>(x) / kLogicalDpi;
}

std::optional<Monitor> monitor_of(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr ||
      GetMonitorInfoW(monitor, reinterpret_cast<MONITORINFO*>(&info)) == FALSE) {
    return std::nullopt;
  }
  const double scale = monitor_scale(monitor);
  return Monitor{narrow(info.szDevice), rect_of(info.rcMonitor, scale), rect_of(info.rcWork, scale),
                 scale};
}

// `data` is the address of the vector in monitors(). A monitor whose details cannot be read is
// left out, and TRUE keeps the enumeration going for the others.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC /*dc*/, LPRECT /*area*/, LPARAM data) {
  if (auto found = monitor_of(monitor)) {
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(std::move(*found));
  }
  return TRUE;
}

class Win32NativeWindow final : public NativeWindow {
 public:
  Win32NativeWindow(HWND hwnd, std::shared_ptr<WebviewHost> webview)
      : hwnd_(hwnd), webview_(std::move(webview)) {}

  [[nodiscard]] HWND handle() const { return hwnd_; }

  [[nodiscard]] std::string title() const override {
    // Room for the terminator is added and then cut off again by the count that GetWindowTextW
    // returns.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
  }
  void set_title(const std::string& title) override { SetWindowTextW(hwnd_, widen(title).c_str()); }
  [[nodiscard]] double scale_factor() const override { return scale_of(hwnd_); }

  [[nodiscard]] Rect inner_rect() const override {
    RECT client{};
    GetClientRect(hwnd_, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    OffsetRect(&client, origin.x, origin.y);
    return rect_of(client, scale_factor());
  }
  [[nodiscard]] Rect outer_rect() const override {
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    return rect_of(frame, scale_factor());
  }

  [[nodiscard]] WindowStates states() const override {
    // WS_CAPTION consists of two bits, one of them shared with WS_BORDER, so the test below
    // compares the whole mask. Closable is read from the Close item of the system menu, the same
    // item that set_switch greys.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    return {
        .fullscreen = false,
        .minimized = IsIconic(hwnd_) != FALSE,
        .maximized = IsZoomed(hwnd_) != FALSE,
        .focused = GetForegroundWindow() == hwnd_,
        .decorated = (style & WS_CAPTION) == WS_CAPTION,
        .resizable = (style & WS_THICKFRAME) != 0,
        .closable =
            (GetMenuState(GetSystemMenu(hwnd_, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0,
        .visible = IsWindowVisible(hwnd_) != FALSE,
        .enabled = IsWindowEnabled(hwnd_) != FALSE,
    };
  }
  [[nodiscard]] std::string theme() const override {
    return theme_ == Theme::Dark ? "dark" : "light";
  }

  void act(WindowAction action) override {
    switch (action) {
      case WindowAction::Close:
        // Posted, not sent: the window procedure handles it after this call has returned and may
        // still refuse. Destroy gives it no such choice.
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        break;
      case WindowAction::Destroy:
        DestroyWindow(hwnd_);
        break;
      case WindowAction::Show:
        ShowWindow(hwnd_, SW_SHOW);
        break;
      case WindowAction::Hide:
        ShowWindow(hwnd_, SW_HIDE);
        break;
      case WindowAction::Minimize:
        ShowWindow(hwnd_, SW_MINIMIZE);
        break;
      case WindowAction::Unminimize:
      case WindowAction::Unmaximize:
        // SW_RESTORE undoes one step: a window that was maximized before it was minimized comes
        // back maximized.
        ShowWindow(hwnd_, SW_RESTORE);
        break;
      case WindowAction::Maximize:
        ShowWindow(hwnd_, SW_MAXIMIZE);
        break;
      case WindowAction::ToggleMaximize:
        ShowWindow(hwnd_, IsZoomed(hwnd_) != FALSE ? SW_RESTORE : SW_MAXIMIZE);
        break;
      case WindowAction::Focus:
        SetForegroundWindow(hwnd_);
        break;
      case WindowAction::Center:
        center();
        break;
    }
  }

  void set_switch(WindowSwitch which, bool on) override {
    switch (which) {
      case WindowSwitch::Resizable:
        set_style(WS_THICKFRAME, on);
        break;
      case WindowSwitch::Decorated:
        set_style(WS_CAPTION, on);
        break;
      case WindowSwitch::Closable:
        EnableMenuItem(GetSystemMenu(hwnd_, FALSE), SC_CLOSE,
                       MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        break;
      case WindowSwitch::Enabled:
        EnableWindow(hwnd_, on ? TRUE : FALSE);
        break;
      case WindowSwitch::AlwaysOnTop:
        SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
      case WindowSwitch::AlwaysOnBottom:
        SetWindowPos(hwnd_, on ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
      case WindowSwitch::Maximizable:
        set_style(WS_MAXIMIZEBOX, on);
        break;
      case WindowSwitch::Minimizable:
        set_style(WS_MINIMIZEBOX, on);
        break;
      case WindowSwitch::Focusable:
        set_extended_style(WS_EX_NOACTIVATE, !on);
        break;
      case WindowSwitch::IgnoreCursorEvents:
        // A layered window that is transparent to the pointer lets its events through to
        // what is below; drawn as before, wholly opaque.
        set_extended_style(WS_EX_TRANSPARENT | WS_EX_LAYERED, on);
        if (on) {
          SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
        }
        break;
      case WindowSwitch::ContentProtected:
        SetWindowDisplayAffinity(hwnd_, on ? kExcludeFromCapture : WDA_NONE);
        break;
      case WindowSwitch::CursorGrab:
        grab_cursor(on);
        break;
      case WindowSwitch::SkipTaskbar:
      case WindowSwitch::Fullscreen:
      case WindowSwitch::VisibleOnAllWorkspaces:
        break;  // not offered; see win32.command_support.hpp
    }
  }

  void set_visible(bool visible) override { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }
  void resize(int width, int height) override {
    const double scale = scale_factor();
    SetWindowPos(hwnd_, nullptr, 0, 0, to_physical(width, scale), to_physical(height, scale),
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  void move(int x, int y) override {
    const double scale = scale_factor();
    SetWindowPos(hwnd_, nullptr, to_physical(x, scale), to_physical(y, scale), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }

  // The system moves the window as for a press on its caption, for as long as the primary
  // button stays down; the web view's capture of the press is let go first.
  Status start_dragging() override {
    // The high bit says the button is down now. Without the check, a late request would start a
    // move with no button release to end it.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) {
      return Error{"the primary button is not held"};
    }
    ReleaseCapture();
    // Posted, so the system's move loop starts only after this method has returned its status.
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return Done{};
  }

  Status start_resize_dragging(ResizeEdge edge) override {
    static constexpr std::array<WPARAM, 8> kHits = {
        HTTOP, HTBOTTOM, HTRIGHT, HTLEFT, HTTOPRIGHT, HTTOPLEFT, HTBOTTOMRIGHT, HTBOTTOMLEFT};
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) {
      return Error{"the primary button is not held"};
    }
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, kHits.at(static_cast<std::size_t>(edge)), 0);
    return Done{};
  }
  void set_size_limits(const SizeLimits& limits) override {
    if (Window* window = Window::of(hwnd_)) window->set_size_limits(limits);
  }
  void set_icon(const Icon* icon) override {
    if (Window* window = Window::of(hwnd_)) window->set_icon(icon);
  }
  // Critical: the caption and the taskbar button flash until the window comes to the front;
  // informational: the button flashes a few times. Null stops the flashing.
  void request_attention(std::optional<Attention> attention) override {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = hwnd_;
    if (!attention) {
      flash.dwFlags = FLASHW_STOP;
    } else if (*attention == Attention::Critical) {
      flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    } else {
      flash.dwFlags = FLASHW_TRAY;
      flash.uCount = 3;
    }
    FlashWindowEx(&flash);
  }
  void set_cursor_position(double x, double y) override {
    const double scale = scale_factor();
    POINT at{to_physical(x, scale), to_physical(y, scale)};
    ClientToScreen(hwnd_, &at);
    SetCursorPos(at.x, at.y);
  }
  // The caption's dark mode, from dwmapi (looked up at run time: Windows 10 1809 on); null
  // and light are the system's light caption.
  void set_theme(std::optional<Theme> theme) override {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const auto set_attribute = [] {
      HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      // GetProcAddress returns a generic function pointer; the signature is the system's.
      return dwmapi == nullptr ? nullptr
                               : reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(
                                     GetProcAddress(dwmapi, "DwmSetWindowAttribute")));
    }();
    theme_ = theme;
    constexpr DWORD kUseImmersiveDarkMode = 20;
    const BOOL dark = theme == Theme::Dark ? TRUE : FALSE;
    if (set_attribute != nullptr) {
      set_attribute(hwnd_, kUseImmersiveDarkMode, &dark, sizeof dark);
    }
  }
  // The web view covers the client area: its colour is the window's.
  void set_background_color(const std::optional<Color>& color) override {
    webview_->set_background(color);
  }

  [[nodiscard]] std::optional<Monitor> current_monitor() const override {
    // Gives nothing while the window lies outside all monitors, where the other flags would pick a
    // substitute; center() then leaves the window in place.
    return monitor_of(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
  }
  [[nodiscard]] std::optional<Monitor> primary_monitor() const override {
    // The primary monitor's top left corner is the origin of the screen coordinates, so it
    // contains this point.
    return monitor_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }
  [[nodiscard]] std::vector<Monitor> monitors() const override {
    std::vector<Monitor> all;
    // The callbacks run before this call returns, so passing the address of a local is fine.
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&all));
    return all;
  }
  [[nodiscard]] std::pair<double, double> cursor_position() const override {
    POINT cursor{};
    GetCursorPos(&cursor);
    const double scale = scale_factor();
    return {cursor.x / scale, cursor.y / scale};
  }

  // In physical pixels, as the core takes it.
  [[nodiscard]] Rect webview_bounds() const override {
    RECT client{};
    GetClientRect(hwnd_, &client);
    return rect_of(client, 1);
  }
  [[nodiscard]] bool devtools_enabled() const override { return webview_->devtools_enabled(); }
  // The runtime's tools open in a window of their own and close with it.
  void toggle_devtools() override { webview_->open_devtools(); }
  void set_zoom(double factor) override { webview_->set_zoom(factor); }
  void webview_act(WebviewAction action) override { webview_->act(action); }
  void set_webview_bounds(const std::optional<Rect>& bounds) override {
    if (!bounds) {
      webview_->set_bounds(std::nullopt);
      return;
    }
    const auto pixels = [](double value) { return static_cast<LONG>(std::lround(value)); };
    webview_->set_bounds(RECT{pixels(bounds->x), pixels(bounds->y),
                              pixels(bounds->x + bounds->width),
                              pixels(bounds->y + bounds->height)});
  }
  void clear_browsing_data(OpenFinished done) override {
    done(Error{"the browsing data cannot be cleared here"});  // listed as not supported
  }
  void deliver_to_page(const std::string& frame, const std::string& delivery,
                       DeliveryFinished done) override {
    webview_->deliver(frame, delivery, std::move(done));
  }
  // Over the message channel: the runtime's own script call neither awaits a promise nor
  // reports a thrown error.
  void run_script(const std::string& body, const std::string& args_json,
                  ScriptFinished done) override {
    webview_->run_script(body, args_json, std::move(done));
  }

  void set_menu(const std::shared_ptr<const MenuItem>& menu, MenuActivated activated) override {
    set_menu_bar(hwnd_, menu, std::move(activated));
  }
  // The system's own loop runs while the popup is open; the call is answered once it closes.
  Status popup_menu(const std::shared_ptr<const MenuItem>& menu,
                    std::optional<std::pair<double, double>> at, MenuActivated activated) override {
    return track_popup_menu(hwnd_, *menu, at, scale_factor(), activated);
  }
  // WebView2 has no editing commands of its own: the page's document runs them.
  void run_editing_command(EditingCommand command) override {
    static constexpr const char* kCommands[] = {"copy",      "cut",  "paste",
                                                "selectAll", "undo", "redo"};
    const nlohmann::json args = {{"command", kCommands[static_cast<std::size_t>(command)]}};
    webview_->run_script("document.execCommand(args.command);\nreturn \"null\";", args.dump(),
                         [](const Result<std::string>& /*outcome*/) {});
  }
  void show_about(const std::string& name, const std::string& text) override {
    MessageBoxW(hwnd_, widen(text).c_str(), widen(name).c_str(), MB_OK | MB_ICONINFORMATION);
  }

 private:
  void set_style(DWORD bits, bool on) {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    // Changes only the given bits and keeps the rest of the style.
    style = on ? (style | bits) : (style & ~bits);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
    // The system caches the frame's measurements; SWP_FRAMECHANGED makes it work them out again,
    // and without it the new style might not show.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }

  void set_extended_style(DWORD bits, bool on) {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    style = on ? (style | bits) : (style & ~bits);
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(style));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }

  // The pointer kept inside the client area, for as long as the system lets it be (it lets go
  // when another window comes to the front).
  void grab_cursor(bool on) {
    if (!on) {
      ClipCursor(nullptr);
      return;
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    MapWindowPoints(hwnd_, nullptr, corners, 2);
    const RECT area{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ClipCursor(&area);
  }

  void center() {
    const auto monitor = current_monitor();
    if (!monitor) return;
    const Rect frame = outer_rect();
    const Rect& work = monitor->work_area;
    // The work area leaves out the taskbar. For one of 1920 x 1040 at 0, 0 and a frame of 800 x
    // 600 the window goes to (560, 220). A frame wider than the work area starts left of it,
    // spilling over equally on both sides.
    move(static_cast<int>(work.x + (work.width - frame.width) / 2),
         static_cast<int>(work.y + (work.height - frame.height) / 2));
  }

  // WDA_EXCLUDEFROMCAPTURE (Windows 10 2004 on; older systems show the window black).
  static constexpr DWORD kExcludeFromCapture = 0x11;

  HWND hwnd_;
  std::shared_ptr<WebviewHost> webview_;
  std::optional<Theme> theme_;
};

}  // namespace

std::unique_ptr<NativeWindow> make_native_window(HWND hwnd, std::shared_ptr<WebviewHost> webview) {
  return std::make_unique<Win32NativeWindow>(hwnd, std::move(webview));
}

HWND handle_of(const Application& app, std::string_view label) {
  // Every window the application holds on this platform was made by make_native_window, so the
  // cast cannot go wrong.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast)
  const auto* window = static_cast<const Win32NativeWindow*>(app.window(label));
  return window == nullptr || IsWindow(window->handle()) == FALSE ? nullptr : window->handle();
}

}  // namespace dremin::win32
