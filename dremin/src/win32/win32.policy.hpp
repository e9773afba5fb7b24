// The window policy on WebView2: what a page shown in an application window may do besides
// running in it. Downloads are refused unless the application allows them, the main frame
// stays on the application's origins, and script dialogs speak only for the local origin.
// Each part answers one of the runtime's events on the UI thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/application.hpp"
#include "core/dialog_policy.hpp"
#include "core/navigation_policy.hpp"
#include "win32/win32.webview2_abi.hpp"

namespace dremin::win32 {

// Downloads (win32.downloads.cpp): without security.allowDownloads every download is
// cancelled before it is saved, with one line on stderr; with it, each one asks the user where
// to save it, in the system's save dialog owned by `owner`, which confirms before replacing a
// file. A runtime too old to report downloads is reported once.
void guard_downloads(Application& app, webview2::ICoreWebView2* webview, HWND owner);

// Where the main frame may go (win32.navigation.cpp): the local origin, the origin of the
// window's start address and security.navigationOrigins. An http or https address of any other
// origin that the user reached (a click) goes to the opener, scope-checked as a link the page
// hands to it; everything else (file:, data:, a redirect, a page's script, a dropped file or
// link that the user did not click) is cancelled with one line on stderr.
class NavigationGate {
 public:
  NavigationGate(Application& app, std::string label, const std::string& start_address);

  // Whether the main frame may start the navigation `args` describe; cancels it otherwise.
  bool admit(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  // The shell is about to show a page of its own as a document without an address (the
  // runtime starts it as about:blank or a data: address): the next such navigation is admitted.
  void expect_shell_page() { shell_page_expected_ = true; }

 private:
  NavigationPolicy policy_;
  bool shell_page_expected_ = false;
};

// The script dialogs of one web view's current page (win32.dialogs.cpp): the core's gate, and
// the window that owns them.
struct PageDialogs {
  std::wstring app_name;
  HWND owner = nullptr;
  DialogGate gate;

  // A new document: its dialogs start afresh.
  void forget_page() { gate.forget_page(); }
};

// Turns the runtime's own dialogs off and shows those of the local origin in the shell's own
// dialog, titled with the application's name; a dialog of another origin is refused with one
// line on stderr (a confirm answers false, a prompt null). A dialog raised soon after the last
// one offers to stop the page's dialogs.
void guard_script_dialogs(webview2::ICoreWebView2* webview,
                          webview2::ICoreWebView2Settings* settings,
                          const std::shared_ptr<PageDialogs>& gate);

}  // namespace dremin::win32
