// The commands of the built-in facilities that Win32 and WebView2 have no operation for here,
// with the reason; the Windows backend answers them "... is not supported on this platform".
#pragma once

#include <array>

#include "core/command_support.hpp"

namespace dremin::win32 {

inline constexpr auto kUnsupportedCommands = std::to_array<UnsupportedCommand>({
    {"window", "set_visible_on_all_workspaces",
     "Windows has no public call that shows a window on every virtual desktop"},
    {"window", "set_overlay_icon", "the taskbar's overlay icons are not offered yet"},
    {"window", "set_progress_bar", "the taskbar's progress is not offered yet"},
    {"window", "set_effects", "the system backdrops are not offered yet"},
    {"window", "set_shadow", "the system draws the shadow of every framed window"},
    {"webview", "clear_all_browsing_data",
     "the WebView2 interfaces this shell declares cannot clear a profile's data"},
});

}  // namespace dremin::win32
