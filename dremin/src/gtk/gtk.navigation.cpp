// Where a window's main frame may go. It shows the application: documents of the local
// origin, of the origin the window was opened at, and of the origins the application allows
// (security.navigationOrigins). An http or https address of any other origin that the user
// reached by a click goes to the system's handler through the opener facility, with the same
// permission and scope check as a link the page hands to it; every other document (file:,
// data:, a redirect, a page's own script) is refused with one line on stderr and the window
// keeps its page. The decision is taken on the main frame's response, so redirects and every
// kind of address meet the same rule. A window driven by WebDriver (automation) lets the
// driver's own http and https loads through.
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "dremin/url.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

struct NavigationGate {
  Application* app;
  std::string label;
  bool automation;
  std::set<std::string> origins;  // besides the local origin
  std::set<std::string> clicked;  // addresses the user reached by a click, not yet answered
  std::set<std::string> driven;   // addresses loaded by the automation driver
};

std::string origin_of(const std::string& address) {
  const auto url = Url::parse(address);
  return url ? url->origin() : std::string{};
}

bool is_web(const std::string& address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

// Hands `address` to the opener as the page would: through the bridge, from the local origin
// of the window, so that the permission check and the opener's scope decide.
void hand_to_opener(const NavigationGate& gate, const std::string& address) {
  const std::string call = nlohmann::json{
      {"cmd", "plugin:opener|open_url"},
      {"kind", "json"},
      {"args",
       {{"url", address}}}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const BridgeMessage message{.key = gate.app->bridge_key(),
                              .origin = std::string{kAppOrigin},
                              .call = call,
                              .window_label = gate.label};
  gate.app->receive_bridge_message(message, [address] {
    return std::make_shared<ReplyState>([address](const CommandReply& reply) {
      if (reply.kind == CommandReply::Kind::Error) {
        report_refused(
            "to open " + address + ": " +
            (reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()));
      }
    });
  });
}

std::string shown(const std::string& address) {
  constexpr std::size_t kShown = 120;
  return address.size() <= kShown ? address : address.substr(0, kShown) + "...";
}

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
  if (uri == nullptr || !is_web(uri)) {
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
  const std::string origin = origin_of(address);
  if (origin == kAppOrigin || (!origin.empty() && gate.origins.contains(origin))) {
    return true;
  }
  const bool clicked = gate.clicked.erase(address) > 0;
  const bool driven = gate.driven.erase(address) > 0;
  if (is_web(address) && driven && !clicked) {
    return true;
  }
  if (is_web(address) && clicked) {
    hand_to_opener(gate, address);
    return false;
  }
  report_refused("a navigation of the window " + gate.label + " to " + shown(address) +
                 " (not the application's origin)");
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
  auto gate = std::make_unique<NavigationGate>();
  gate->app = &app;
  gate->label = config.label;
  gate->automation = automation;
  for (const std::string& origin : app.config().security.navigationOrigins) {
    gate->origins.insert(origin);
  }
  if (const std::string start = origin_of(start_address); !start.empty()) {
    gate->origins.insert(start);
  }
  connect(webview, "decide-policy", on_decide_policy, std::move(gate));
}

}  // namespace dremin::gtk
