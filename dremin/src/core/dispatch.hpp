// Routing of one page call: the permission check, then a facility or the application's
// command handler, with exactly one reply for every call that passed the key check.
#pragma once

#include <memory>
#include <string>

#include "dremin/acl.hpp"
#include "dremin/bridge.hpp"
#include "dremin/facility.hpp"

namespace dremin {

struct CommandRoutes {
  const PermissionTables& permissions;
  const Facilities& facilities;
  const CommandHandler& handler;
};

// Checks `command` for `site` and hands it on. The reply state `owner` receives exactly one
// reply, now or later (a handler may keep its channel and answer after returning).
void dispatch_command(const CommandRoutes& routes, const CallSite& site, const std::string& command,
                      Payload payload, std::shared_ptr<ReplyState> owner);

// "Command <name> not found"
std::string command_not_found_message(std::string_view command);

}  // namespace dremin
