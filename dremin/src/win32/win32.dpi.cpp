#include "win32/win32.dpi.hpp"

#include <cmath>

namespace dremin::win32 {
namespace {

// Spelled out: the SDK defines it only for Windows 10 1703 targets and later.
const auto kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

using SetAwarenessContext = BOOL(WINAPI*)(HANDLE);
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// A function of user32 (loaded in every GUI process, never unloaded), or null.
template <typename Function>
Function user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) {
    return nullptr;
  }
  // GetProcAddress returns a generic function pointer; the signature is the system's.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

void become_per_monitor_dpi_aware() {
  static const auto set_awareness =
      user32_function<SetAwarenessContext>("SetProcessDpiAwarenessContext");
  if (set_awareness != nullptr) {
    set_awareness(kPerMonitorAwareV2);
  }
}

UINT dpi_of(HWND window) {
  static const auto get_dpi = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : kLogicalDpi;
}

double scale_of(HWND window) {
  return static_cast<double>(dpi_of(window)) / kLogicalDpi;
}

SIZE frame_size_for_client(int width, int height, DWORD style, DWORD extended, UINT dpi) {
  static const auto adjust = user32_function<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, width, height};
  if (adjust != nullptr) {
    adjust(&frame, style, FALSE, extended, dpi);
  } else {
    AdjustWindowRectEx(&frame, style, FALSE, extended);
  }
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

int to_physical(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

}  // namespace dremin::win32
