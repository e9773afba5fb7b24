// The Windows backend: native top-level windows on the process's message loop, with the
// WebView2 Runtime check. Each of its parts lives in a file of its own; this is what they share.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.hpp"
#include "core/backend.hpp"

namespace dremin::win32 {

class WebviewHost;

// The window `hwnd` and its web view as the core's facilities see them.
std::unique_ptr<NativeWindow> make_native_window(HWND hwnd, std::shared_ptr<WebviewHost> webview);
// The handle of the application's open window `label`; null when none of that label is open.
HWND handle_of(const Application& app, std::string_view label);

void launch_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done);
void show_items(const std::vector<std::string>& paths, OpenFinished done);
std::string file_uri_of(const std::string& absolute_path);

// In a development build asked for a development server at run time: when that server takes
// a connection, the run shows its pages instead of the bundle's.
void choose_dev_server(Application& app);

// The folder `which` names on this system, in UTF-8; "" where Windows has none.
std::string user_folder(Folder which);

}  // namespace dremin::win32
