// The WebView2 Runtime as the backend needs it before it creates a web view: is it
// installed, and what the user is told when it is not.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/engine_start.hpp"

namespace dremin::win32 {

// The installed version of the Evergreen WebView2 Runtime, per-machine or for this user,
// as its registry entry gives it; nothing when neither is installed.
std::optional<std::wstring> installed_webview2_version();

// Shows the modal "runtime is missing" task dialog, owned by `owner` (may be null), and
// returns once the user dismissed it. Its link opens the runtime's download page.
void show_missing_webview2_dialog(HWND owner);

// The runtime's DLL, from the folder each channel's updater registers (per-machine first, then
// for this user; the stable runtime, then Beta, Dev and Canary):
// "<folder>\EBWebView\<this process's architecture>\EmbeddedBrowserWebView.dll"; nothing when no
// runtime new enough is there.
std::optional<std::wstring> webview2_runtime_dll();

// The web view's user data folder: the application's own folder, named by its identifier,
// under the user's local application data folder; nothing when that folder is unknown.
std::optional<std::wstring> webview2_user_data_folder(const std::string& identifier);

// ---- starting the runtime (win32.engine_start.cpp) ----

// What a failed start of the runtime or of a web view is, for the core's start policy.
EngineStartFailure engine_start_failure_of(HRESULT result);
// Runs `next` on the UI thread after `wait`, from its message loop.
void try_engine_start_later(std::chrono::milliseconds wait, std::function<void()> next);
// Gives up starting: tells the user why in the shell's own dialog (not when the window went
// away), then ends the app with the fatal report "<what>: <the runtime's error>".
[[noreturn]] void give_up_engine_start(const std::string& app_name, EngineStartFailure kind,
                                       const std::string& what, HRESULT result);

// The message the window creation fails with when the runtime is missing.
inline constexpr std::string_view kMissingWebview2Error =
    "Could not find the WebView2 Runtime: it is not installed for this machine or this user";

}  // namespace dremin::win32
