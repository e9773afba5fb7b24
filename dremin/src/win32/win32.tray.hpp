// Tray icons on Windows: icons of the notification area, owned by one hidden window of the
// backend's that gets their callback messages.
#pragma once

#include <windows.h>

#include <memory>

#include "core/backend.hpp"

namespace dremin::win32 {

// The window class of the icons' window, and the callback message each icon is added with
// (NOTIFYICON_VERSION_4: the event in the low word of lParam, the icon's id in the high word,
// the point on the screen in wParam). Icons are numbered from 1 in the order they are made.
inline constexpr wchar_t kTrayWindowClass[] = L"DreminTrayIcons";
inline constexpr UINT kTrayCallback = WM_APP + 3;

// Adds an icon showing `look` to the notification area (a hidden one is added when shown).
Result<std::unique_ptr<NativeTray>> add_tray_icon(const TrayLook& look, TrayEventReported reported,
                                                  MenuActivated activated);

}  // namespace dremin::win32
