#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "core/download_policy.hpp"
#include "dremin/log.hpp"
#include "dremin/main_thread.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.policy.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

using webview2::ICoreWebView2DownloadStartingEventArgs;

// Serves the refusal reports only, so a failed lookup gives a placeholder and does not change the
// decision.
std::string address_of(ICoreWebView2DownloadStartingEventArgs* args) {
  ComRef<webview2::ICoreWebView2DownloadOperation> operation;
  CoString uri;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation ||
      FAILED(operation->get_Uri(uri.put()))) {
    return "an unknown address";
  }
  return narrow(uri.view());
}

// Outside the runtime's event (a modal loop must not run inside it): the save dialog, then the
// answer, then the event's completion. The runtime's suggested path is where the dialog starts.
void ask_where_to_save(HWND owner, ICoreWebView2DownloadStartingEventArgs* args) {
  CoString suggested;
  args->get_ResultFilePath(suggested.put());
  std::vector<wchar_t> path(32768, L'\0');
  // Copies at most 32767 characters into the zero-filled buffer of 32768, so the last one stays a
  // terminator. A longer suggestion is cut.
  suggested.view().substr(0, path.size() - 1).copy(path.data(), path.size() - 1);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  // The window may have been destroyed between the event and this queued call; the dialog then
  // opens without an owner.
  dialog.hwndOwner = IsWindow(owner) != FALSE ? owner : nullptr;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  // OFN_NOCHANGEDIR keeps the process's working directory as it was, wherever the user browses.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (GetSaveFileNameW(&dialog) != FALSE) {
    args->put_ResultFilePath(path.data());
  } else {
    // Reached when the user cancels and also when the dialog fails to open, so no file is saved
    // without a chosen path.
    args->put_Cancel(TRUE);
  }
}

HRESULT on_download_starting(const Application& app, HWND owner,
                             ICoreWebView2DownloadStartingEventArgs* args) {
  if (auto refusal = download_refusal(app.config().security, address_of(args))) {
    args->put_Cancel(TRUE);
    report_refused(*refusal);
    return S_OK;
  }
  ComRef<webview2::ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_Cancel(TRUE);
    report_refused("a download of " + address_of(args) + " (cannot ask where to save it)");
    return S_OK;
  }
  dispatch([owner, held = ComRef<ICoreWebView2DownloadStartingEventArgs>::retain(args), deferral] {
    ask_where_to_save(owner, held.get());
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace

void guard_downloads(Application& app, webview2::ICoreWebView2* webview, HWND owner) {
  // The event belongs to a later interface. `query` adds a reference for the result, and the
  // temporary one from `retain` is released here.
  auto later = ComRef<webview2::ICoreWebView2>::retain(webview).query<webview2::ICoreWebView2_4>();
  if (!later) {
    // Runtimes before 1.0.902 have no download event: nothing can be refused or asked.
    log(LogLevel::Warning,
        "this WebView2 Runtime does not report downloads, so they cannot be "
        "refused; update the runtime");
    return;
  }
  // Captured as a bare pointer: the application must outlive the handler registered below. Its
  // configuration is read anew at each download.
  const Application* application = &app;
  EventRegistrationToken token{};
  later->add_DownloadStarting(
      make_handler<webview2::ICoreWebView2DownloadStartingEventHandler>(
          [application, owner](webview2::ICoreWebView2* /*sender*/,
                               ICoreWebView2DownloadStartingEventArgs* args) {
            return on_download_starting(*application, owner, args);
          })
          .get(),
      &token);
}

}  // namespace dremin::win32
