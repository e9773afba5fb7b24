/*
 * Decides a navigation as it starts: a page announced by the shell passes once, other addresses
 * are put to the policy, and one it does not allow is cancelled, then reported back to it.
 */
#include <string>
#include <utility>

#include "win32/win32.com.hpp"
#include "win32/win32.policy.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {

NavigationGate::NavigationGate(Application& app, std::string label,
                               const std::string& start_address)
    : policy_(app, std::move(label), start_address) {}

bool NavigationGate::admit(webview2::ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  BOOL user = FALSE;
  BOOL redirected = FALSE;
  if (args == nullptr || FAILED(args->get_Uri(uri.put()))) {
    return true;  // nothing to decide on: the engine's own navigation
  }
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  const std::string address = narrow(uri.view());
  // Only a matching address uses up the expectation; an https navigation arriving first goes to
  // the policy and leaves it set.
  if (shell_page_expected_ && (address == "about:blank" || address.starts_with("data:"))) {
    shell_page_expected_ = false;
    return true;
  }
  if (policy_.allows(address)) {
    return true;
  }
  args->put_Cancel(TRUE);
  // True only for a direct user action: a click whose link then redirects gives user TRUE and
  // redirected TRUE, so false is passed.
  policy_.refuse(address, user != FALSE && redirected == FALSE);
  return false;
}

}  // namespace dremin::win32
