// What the host does when one of the runtime's processes fails: the core decides whether a
// page is loaded again; the host carries that out.
#include <cstdio>

#include "core/stopped_page.hpp"
#include "dremin/log.hpp"
#include "dremin/runtime.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

}  // namespace

HRESULT WebviewHost::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailedKind kind = kBrowserProcessExited;
  args->get_ProcessFailedKind(&kind);
  const std::string which = "the web view of window " + config_.label;
  switch (kind) {
    case kRenderProcessExited:
      end_scripts("the page's process ended before the script finished");
      // The runtime shows an error page in a new renderer; what follows is the core's to say.
      switch (app_.web_process_ended(config_.label, "ended")) {
        case Application::AfterWebProcessEnd::ReloadPage:
          webview_->Reload();
          break;
        case Application::AfterWebProcessEnd::ShowStoppedPage:
          show_stopped_page();
          break;
      }
      return S_OK;
    case kRenderProcessUnresponsive:
      // Not an end: the page may recover by itself, and the runtime says so again every few
      // seconds until it does. Said once per page.
      if (!unresponsive_reported_) {
        unresponsive_reported_ = true;
        log(LogLevel::Warning, "the page of " + which + " is not responding");
      }
      return S_OK;
    case kFrameRenderProcessExited:
      // Only a frame's process ended; the main document lives on.
      log(LogLevel::Warning, "the process of a frame in the page of " + which + " ended");
      return S_OK;
    case kBrowserProcessExited:
      fatal("the WebView2 browser process of " + which + " exited");
    default:
      // A helper process (GPU, utility) that the runtime restarts by itself.
      std::fprintf(stderr, "dremin: a helper process of %s exited (kind %d)\n", which.c_str(),
                   static_cast<int>(kind));
      return S_OK;
  }
}

void WebviewHost::show_stopped_page() {
  // Shown as a document of its own, its button loads the page it stands for.
  CoString source;
  std::string page = SUCCEEDED(webview_->get_Source(source.put())) && !source.view().empty()
                         ? narrow(source.view())
                         : start_address();
  navigation_.expect_shell_page();
  webview_->NavigateToString(widen(stopped_page_html(app_.config(), page)).c_str());
}
}  // namespace dremin::win32
