// The WebView2 Runtime as the backend needs it before it creates a web view: is it
// installed, and what the user is told when it is not.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace dremin::win32 {

// The installed version of the Evergreen WebView2 Runtime, per-machine or for this user,
// as its registry entry gives it; nothing when neither is installed.
std::optional<std::wstring> installed_webview2_version();

// Shows the modal "runtime is missing" task dialog, owned by `owner` (may be null), and
// returns once the user dismissed it. Its link opens the runtime's download page.
void show_missing_webview2_dialog(HWND owner);

// The message the window creation fails with when the runtime is missing.
inline constexpr std::string_view kMissingWebview2Error =
    "Could not find the WebView2 Runtime: it is not installed for this machine or this user";

}  // namespace dremin::win32
