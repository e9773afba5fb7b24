// Menus of native windows: a window's menu bar and popups, from the core's menus.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/backend.hpp"
#include "core/menu.hpp"

namespace dremin::win32 {

// Gives `window` the bar `menu` (none: no bar); its items are reported through `activated`.
void set_menu_bar(HWND window, const std::shared_ptr<const MenuItem>& menu,
                  MenuActivated activated);
// The window's WM_COMMAND from its menu: reports the item; false when `command` is none of its
// bar's.
bool run_menu_command(HWND window, UINT command);
// The key `key` was pressed in the window's web view, with the modifiers the thread's key state
// holds: what activates its bar's enabled item with that accelerator, bound to that item even if
// the bar changes before it runs; empty when no item has it.
std::function<void()> menu_accelerator_action(HWND window, UINT key);
// The window's own message loop: a key pressed in a window (not its web view) that one of its
// bar's accelerators has becomes that item's WM_COMMAND; false when the message is no such key.
bool translate_menu_accelerator(MSG& message);
// The window is going: its bar goes with it.
void forget_menu_bar(HWND window);
// Pops `menu` up at `at` (logical pixels of the client area, which the web view fills) or at the
// pointer, and reports the item chosen, if any, once it closes.
Status track_popup_menu(HWND window, const MenuItem& menu,
                        std::optional<std::pair<double, double>> at, double scale,
                        const MenuActivated& activated);

}  // namespace dremin::win32
