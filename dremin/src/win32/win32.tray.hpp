// Tray icons on Windows: icons of the notification area, owned by one hidden window of the
// backend's that gets their callback messages.
#pragma once

#include <windows.h>

#include <memory>

#include "core/backend.hpp"
#include "win32/win32.tray_window.hpp"

namespace dremin::win32 {

// Adds an icon showing `look` to the notification area (a hidden one is added when shown).
Result<std::unique_ptr<NativeTray>> add_tray_icon(const TrayLook& look, TrayEventReported reported,
                                                  MenuActivated activated);

}  // namespace dremin::win32
