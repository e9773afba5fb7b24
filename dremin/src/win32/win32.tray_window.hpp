// What the shell knows of the tray icons' window: its class, and the callback message each
// icon is added with (NOTIFYICON_VERSION_4: the event in the low word of lParam, the icon's id
// in the high word, the point on the screen in wParam). Icons are numbered from 1 in the order
// they are made.
#pragma once

#include <windows.h>

namespace dremin::win32 {

inline constexpr wchar_t kTrayWindowClass[] = L"DreminTrayIcons";
inline constexpr UINT kTrayCallback = WM_APP + 3;

}  // namespace dremin::win32
