// Where a window's main frame may go, on WebKitGTK: the decision is taken on the main frame's
// response, so redirects and every kind of address meet the same rule (core/navigation_policy).
// A window driven by WebDriver (automation) lets the driver's own http and https loads through.
#include <memory>
#include <set>
#include <string>

#include "core/navigation_policy.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

struct NavigationGate {
  NavigationPolicy policy;
  bool automation;
  std::set<std::string> clicked;  // addresses the user reached by a click, not yet answered
  std::set<std::string> driven;   // addresses loaded by the automation driver
};

// Addresses remembered at most per kind; frames' navigations are remembered too (the engine
// does not say which frame navigates) and answered only when they reach the main frame.
constexpr std::size_t kMaxRemembered = 64;

void remember(std::set<std::string>& addresses, const char* address) {
  if (addresses.size() == kMaxRemembered) {
    addresses.clear();
  }
  addresses.insert(address);
}

void remember_action(NavigationGate& gate, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || !is_web_address(uri)) {
    return;
  }
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) != FALSE) {
    remember(gate.clicked, uri);
  } else if (gate.automation && type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    remember(gate.driven, uri);
  }
}

// Whether the main frame may show the document at `address`.
bool decide_response(NavigationGate& gate, const std::string& address) {
  if (gate.policy.allows(address)) {
    return true;
  }
  const bool clicked = gate.clicked.erase(address) > 0;
  const bool driven = gate.driven.erase(address) > 0;
  if (is_web_address(address) && driven && !clicked) {
    return true;
  }
  gate.policy.refuse(address, clicked);
  return false;
}

gboolean on_decide_policy(WebKitWebView* /*webview*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return guarded([&]() -> gboolean {
    auto& gate = *static_cast<NavigationGate*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      remember_action(gate, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return FALSE;
    }
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) == FALSE) {
      return FALSE;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (decide_response(gate, uri != nullptr ? uri : "")) {
      return FALSE;  // the engine's own decision: show it, or download it
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

}  // namespace

void guard_navigation(Application& app, WebKitWebView* webview, bool automation,
                      const WindowConfig& config, const std::string& start_address) {
  auto gate = std::make_unique<NavigationGate>(
      NavigationGate{.policy = NavigationPolicy(app, config.label, start_address),
                     .automation = automation,
                     .clicked = {},
                     .driven = {}});
  connect(webview, "decide-policy", on_decide_policy, std::move(gate));
}

}  // namespace dremin::gtk
