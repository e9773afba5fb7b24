// Starting the WebView2 runtime as the core's start policy says: what a failure of the runtime
// is, a later try on the UI thread, and the dialog that tells the user when the shell gives up.
#include "win32/win32.webview2.hpp"
// After the header above, which brings windows.h.
#include <commctrl.h>

#include <map>
#include <utility>

#include "dremin/runtime.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

// The later tries waiting for their timers, by timer id (the UI thread's only).
std::map<UINT_PTR, std::function<void()>>& waiting_tries() {
  static std::map<UINT_PTR, std::function<void()>> tries;
  return tries;
}

void CALLBACK run_try(HWND /*window*/, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
  KillTimer(nullptr, timer);
  auto& tries = waiting_tries();
  const auto found = tries.find(timer);
  if (found == tries.end()) {
    return;
  }
  std::function<void()> next = std::move(found->second);
  tries.erase(found);
  next();
}

}  // namespace

EngineStartFailure engine_start_failure_of(HRESULT result) {
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    return EngineStartFailure::DataFolderInUse;
  }
  if (result == E_ABORT) {
    return EngineStartFailure::WindowGone;
  }
  return EngineStartFailure::Passing;
}

void try_engine_start_later(std::chrono::milliseconds wait, std::function<void()> next) {
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(wait.count()), run_try);
  if (timer == 0) {
    next();  // no timer to wait with: try at once
    return;
  }
  waiting_tries()[timer] = std::move(next);
}

void give_up_engine_start(const std::string& app_name, EngineStartFailure kind,
                          const std::string& what, HRESULT result) {
  const std::string detail = system_message(static_cast<unsigned long>(result));
  if (kind != EngineStartFailure::WindowGone) {
    const std::wstring title = widen(app_name);
    const std::wstring content = widen(engine_start_failure_message(app_name, kind, detail));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
  }
  fatal(what + ": " + detail);
}

}  // namespace dremin::win32
