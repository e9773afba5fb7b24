#include "core/dispatch.hpp"

#include <exception>
#include <utility>

#include "dremin/command_key.hpp"
#include "dremin/log.hpp"

namespace dremin {
namespace {

void reply_error(ReplyState& reply, std::string message) {
  // A handler may have answered before it threw, and that first answer stands.
  if (!reply.sent()) {
    reply.send(CommandReply::error(std::move(message)));
  }
}

// Runs a handler behind a barrier: an exception escaping it answers the call instead of
// unwinding into the web engine's callbacks.
template <typename Handler>
bool run_guarded(ReplyState& reply, std::string_view command, Handler&& handler) {
  try {
    return std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    reply_error(reply, "command " + std::string{command} + " failed: " + error.what());
  } catch (...) {
    reply_error(reply, "command " + std::string{command} + " failed");
  }
  return true;
}

}  // namespace

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string{command} + " not found";
}

void dispatch_command(const CommandRoutes& routes, const CallSite& site, const std::string& command,
                      Payload payload, std::shared_ptr<ReplyState> owner) {
  // The call's reply lives as long as someone may still answer it: this call until it returns,
  // and the request's channel.
  const std::shared_ptr<ReplyState> reply = std::move(owner);
  AclDecision decision = check_command(routes.permissions, command, site);
  if (!decision.allowed) {
    log(LogLevel::Info,
        "the bridge refused " + command + " from " + site.origin + ": " + decision.refusal);
    reply->send(CommandReply::error(std::move(decision.refusal)));
    return;
  }

  CommandRequest request{
      .command = command,
      .payload = std::move(payload),
      .reply = ReplyChannel{reply},
      .grant = {},
      .window_label = site.window_label,
      .frame = site.frame,
      .origin = site.origin,
      .local_origin = site.local_origin,
  };
  if (decision.grant_scope) {
    request.grant = PermissionGrant{decision.grant_scope->allow, decision.grant_scope->deny};
  }

  if (command_key::names_facility(command)) {
    const auto key = command_key::parse_facility_command(command);
    if (!key) {
      reply_error(*reply, command_not_found_message(command));
      return;
    }
    const std::string facility_name{key->facility};
    const std::string_view facility_command = key->command;
    const auto facility = routes.facilities.find(facility_name);
    if (facility == routes.facilities.end()) {
      // The page-visible word for a facility is "plugin".
      reply_error(*reply, "plugin " + facility_name + " not found");
      return;
    }
    const bool handled = run_guarded(
        *reply, command, [&] { return facility->second->handle(facility_command, request); });
    if (!handled) {
      request.reply.release();
      reply_error(*reply, command_not_found_message(command));
    }
    return;
  }

  const bool handled = run_guarded(
      *reply, command, [&] { return routes.handler && routes.handler(std::move(request)); });
  if (!handled) {
    reply_error(*reply, command_not_found_message(command));
  }
}

}  // namespace dremin
