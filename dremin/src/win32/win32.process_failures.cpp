// What the host does when one of the runtime's processes fails: the core decides whether a
// page is loaded again, and when a page that does not respond is asked about; the host
// carries that out.
#include "win32/win32.webview_host.hpp"
// After the header above, which brings windows.h.
#include <commctrl.h>

#include <array>
#include <string>
#include <utility>

#include "core/stopped_page.hpp"
#include "dremin/log.hpp"
#include "dremin/main_thread.hpp"
#include "dremin/runtime.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

constexpr int kReloadButton = 100;
constexpr int kWaitButton = 101;

}  // namespace

HRESULT WebviewHost::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  // Between a browser process's exit and the new web view there is none to report of.
  if (!webview_) {
    return S_OK;
  }
  ProcessFailedKind kind = kBrowserProcessExited;
  args->get_ProcessFailedKind(&kind);
  const std::string which = "the web view of window " + config_.label;
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  switch (kind) {
    case kRenderProcessExited:
      end_scripts("the page's process ended before the script finished");
      // The runtime shows an error page in a new renderer; what follows is the core's to say.
      switch (app_.web_process_ended(config_.label, "ended")) {
        case Application::AfterWebProcessEnd::ReloadPage:
          webview_->Reload();
          break;
        case Application::AfterWebProcessEnd::ShowStoppedPage:
          show_stopped_page(current_page());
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
      if (unresponsive_.reported(UnresponsivePage::Clock::now()) == UnresponsivePage::Step::Ask) {
        // A modal loop must not run inside the runtime's event.
        dispatch([weak] {
          if (auto self = weak.lock()) {
            self->ask_about_unresponsive_page();
          }
        });
      }
      return S_OK;
    case kFrameRenderProcessExited:
      // Only a frame's process ended; the main document lives on.
      log(LogLevel::Warning, "the process of a frame in the page of " + which + " ended");
      return S_OK;
    case kBrowserProcessExited: {
      end_scripts("the web view's browser process ended before the script finished");
      const bool stopped =
          app_.web_process_ended(config_.label, "ended with the WebView2 browser process") ==
          Application::AfterWebProcessEnd::ShowStoppedPage;
      // Outside the runtime's event: the web view it came from is closed.
      dispatch([weak, page = current_page(), stopped]() mutable {
        if (auto self = weak.lock(); self && !self->closed_) {
          self->start_again(std::move(page), stopped);
        }
      });
      return S_OK;
    }
    default:
      // A helper process (GPU, utility) that the runtime restarts by itself.
      log(LogLevel::Warning, "a helper process of " + which + " exited (kind " +
                                 std::to_string(static_cast<int>(kind)) + ")");
      return S_OK;
  }
}

void WebviewHost::start_again(std::string page, bool stopped) {
  drop_webview();
  navigated_ = false;
  scripts_pending_ = 0;
  controller_failures_ = 0;
  page_responds();
  reopen_ = Reopen{.page = std::move(page), .stopped = stopped};
  const ComRef<ICoreWebView2Environment> gone = std::exchange(environment_, {});
  environments_->renew(gone.get());
  create_controller_when_ready();
}

void WebviewHost::ask_about_unresponsive_page() {
  if (closed_ || !webview_) {
    return;
  }
  const UnresponsivePageQuestion question = unresponsive_page_question(app_.package().name);
  log(LogLevel::Warning,
      "asking the user whether to reload the page of the web view of window " + config_.label);
  const std::wstring title = widen(question.title);
  const std::wstring heading = widen(question.heading);
  const std::wstring text = widen(question.text);
  const std::wstring reload = widen(question.reload);
  const std::wstring wait = widen(question.wait);
  const std::array<TASKDIALOG_BUTTON, 2> buttons{
      {{kReloadButton, reload.c_str()}, {kWaitButton, wait.c_str()}}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = dialogs_->owner;
  // Closing the dialog keeps waiting, as its button does.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = heading.c_str();
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = kWaitButton;
  int button = IDCANCEL;
  if (FAILED(TaskDialogIndirect(&config, &button, nullptr, nullptr))) {
    button = IDCANCEL;
  }
  // The window may have closed, or the web view started again, while the user was asked.
  if (closed_ || !webview_) {
    return;
  }
  if (button == kReloadButton) {
    log(LogLevel::Warning, "reloading the page of the web view of window " + config_.label +
                               ", which did not respond");
    page_responds();
    webview_->Reload();
  } else {
    unresponsive_.keep_waiting(UnresponsivePage::Clock::now());
  }
}

void WebviewHost::page_responds() {
  unresponsive_reported_ = false;
  unresponsive_.responsive();
}

std::string WebviewHost::current_page() const {
  CoString source;
  return webview_ && SUCCEEDED(webview_->get_Source(source.put())) && !source.view().empty()
             ? narrow(source.view())
             : start_address();
}

void WebviewHost::show_stopped_page(const std::string& page) {
  // Shown as a document of its own, its button loads the page it stands for.
  navigation_.expect_shell_page();
  webview_->NavigateToString(widen(stopped_page_html(app_.config(), page)).c_str());
}

}  // namespace dremin::win32
