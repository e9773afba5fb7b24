// The commands of the built-in facilities that GTK 3 and WebKitGTK on X11 have no operation
// for, with the reason; the Linux backend answers them "... is not supported on this
// platform".
#pragma once

#include <array>

#include "core/command_support.hpp"

namespace dremin::gtk {

inline constexpr auto kUnsupportedCommands = std::to_array<UnsupportedCommand>({
    {"window", "set_overlay_icon", "X11 taskbars show no overlay icon on a window's entry"},
    {"window", "set_progress_bar", "X11 taskbars show no progress on a window's entry"},
    {"window", "set_effects", "X11 windows have no backdrop effects"},
    {"window", "set_shadow", "the window manager draws an X11 window's shadow"},
    {"window", "set_content_protected", "X11 lets every client read a window's pixels"},
    {"window", "set_cursor_grab", "GDK 3 grabs the pointer without keeping it in the window"},
    {"tray", "show_menu",
     "the desktop's tray host opens an icon's menu itself, and offers the app no way to open it"},
});

}  // namespace dremin::gtk
