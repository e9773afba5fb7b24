/*
 * Keeps a window's main frame to a set of origins and deals with the addresses outside it. The
 * constructor gathers the configured origins and that of the start address; allows compares an
 * address's origin with that set and with the local origin, which it asks of the backend at each
 * call. refuse either sends the address through the bridge, where it can still be turned down, or
 * reports it. It does not consult allows itself, so the caller has to do that first.
 */
#include "core/navigation_policy.hpp"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/backend.hpp"
#include "core/bridge_protocol.hpp"
#include "dremin/url.hpp"

namespace dremin {
namespace {

std::string origin_of(const std::string& address) {
  const auto url = Url::parse(address);
  return url ? url->origin() : std::string{};
}

std::string shown(const std::string& address) {
  constexpr std::size_t kShown = 120;
  return address.size() <= kShown ? address : address.substr(0, kShown) + "...";
}

// Hands `address` to the opener as the page would: through the bridge, from the local origin
// of the window, so that the permission check and the opener's scope decide.
void hand_to_opener(Application& app, const std::string& label, const std::string& address) {
  const std::string call = bridge::encode_call("plugin:opener|open_url", {{"url", address}});
  const BridgeMessage message{.key = app.bridge_key(),
                              .origin = std::string{app.backend().app_origin()},
                              .call = call,
                              .window_label = label};
  // The address is captured by copy at both levels, so the report still has it if the reply comes
  // after this function has returned.
  app.receive_bridge_message(message, [address] {
    return std::make_shared<ReplyState>([address](const CommandReply& reply) {
      if (reply.kind == CommandReply::Kind::Error) {
        report_refused(
            "to open " + address + ": " +
            (reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()));
      }
    });
  });
}

}  // namespace

NavigationPolicy::NavigationPolicy(Application& app, std::string label,
                                   const std::string& start_address)
    : app_(app), label_(std::move(label)) {
  for (const std::string& origin : app.config().security.navigationOrigins) {
    origins_.insert(origin);
  }
  // A start address that does not parse adds no origin; the window then has the local and
  // configured ones.
  if (const std::string start = origin_of(start_address); !start.empty()) {
    origins_.insert(start);
  }
}

bool NavigationPolicy::allows(const std::string& address) const {
  const std::string origin = origin_of(address);
  // The empty test comes first because an empty origin means the address did not parse, and that
  // must not match anything.
  return !origin.empty() && (origin == app_.backend().app_origin() || origins_.contains(origin));
}

void NavigationPolicy::refuse(const std::string& address, bool user_reached) const {
  if (user_reached && is_web_address(address)) {
    hand_to_opener(app_, label_, address);
    return;
  }
  report_refused("a navigation of the window " + label_ + " to " + shown(address) +
                 " (not the application's origin)");
}

bool is_web_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace dremin
