// The process's DPI awareness and the scale of its windows. Windows 10's DPI functions are
// looked up in user32 at run time: where a system lacks them, the process stays DPI-unaware,
// the system stretches its windows, and every scale is 1.
#pragma once

#include <windows.h>

namespace dremin::win32 {

// The DPI at which one logical pixel is one physical pixel.
inline constexpr UINT kLogicalDpi = 96;

// Makes the process per-monitor DPI aware (version 2: the frame and the system's dialogs scale
// too), before it makes any window; quietly nothing where the system cannot.
void become_per_monitor_dpi_aware();

// The DPI of the monitor the window is on; kLogicalDpi where the system does not say.
[[nodiscard]] UINT dpi_of(HWND window);
// Physical pixels per logical pixel for the window.
[[nodiscard]] double scale_of(HWND window);

// The frame that has a client area of `width` x `height` physical pixels, at `dpi`.
[[nodiscard]] SIZE frame_size_for_client(int width, int height, DWORD style, DWORD extended,
                                         UINT dpi);

// `logical` pixels at `scale`, rounded to the nearest physical pixel.
[[nodiscard]] int to_physical(double logical, double scale);

}  // namespace dremin::win32
