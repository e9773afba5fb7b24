#include <nlohmann/json.hpp>

#include "dremin/url.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.policy.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview_host.hpp"

namespace dremin::win32 {
namespace {

std::string origin_of(const std::string& address) {
  const auto url = Url::parse(address);
  return url ? url.value().origin() : std::string{};
}

bool is_web(const std::string& address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

std::string shown(const std::string& address) {
  constexpr std::size_t kShown = 120;
  return address.size() <= kShown ? address : address.substr(0, kShown) + "...";
}

}  // namespace

NavigationGate::NavigationGate(Application& app, std::string label,
                               const std::string& start_address)
    : app_(app), label_(std::move(label)) {
  for (const std::string& origin : app.config().security.navigationOrigins) {
    origins_.insert(origin);
  }
  if (const std::string start = origin_of(start_address); !start.empty()) {
    origins_.insert(start);
  }
}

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
  const std::string origin = origin_of(address);
  if (origin == kWebview2Origin || (!origin.empty() && origins_.contains(origin))) {
    return true;
  }
  args->put_Cancel(TRUE);
  if (is_web(address) && user != FALSE && redirected == FALSE) {
    hand_to_opener(address);
    return false;
  }
  report_refused("a navigation of the window " + label_ + " to " + shown(address) +
                 " (not the application's origin)");
  return false;
}

// As the page would: through the bridge, from the local origin of the window, so that the
// permission check and the opener's scope decide.
void NavigationGate::hand_to_opener(const std::string& address) {
  const std::string call = nlohmann::json{
      {"cmd", "plugin:opener|open_url"},
      {"kind", "json"},
      {"args",
       {{"url", address}}}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const BridgeMessage message{.key = app_.bridge_key(),
                              .origin = std::string{kWebview2Origin},
                              .call = call,
                              .window_label = label_};
  app_.receive_bridge_message(message, [address] {
    return std::make_shared<ReplyState>([address](const CommandReply& reply) {
      if (reply.kind == CommandReply::Kind::Error) {
        report_refused(
            "to open " + address + ": " +
            (reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()));
      }
    });
  });
}

}  // namespace dremin::win32
