// The permission check made on every page call, against the page permissions' tables
// (dremin/permission_tables.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dremin/permission_tables.hpp"
#include "dremin/scope.hpp"

namespace dremin {

// Who made a call, as the web engine reports it (never as the message claims).
struct CallSite {
  std::string origin;         // the calling frame's origin, e.g. "dremin://localhost"
  bool local_origin = false;  // the origin is the application's own local origin
  std::string window_label;
  // The calling document, as the bridge's forwarder names it; initialised, so that GCC's
  // -Wmissing-field-initializers passes over the callers that leave it out.
  std::string frame{};  // NOLINT(readability-redundant-member-init)

  // Each window hosts one web view, labelled like its window.
  [[nodiscard]] const std::string& webview_label() const { return window_label; }
};

// The outcome of the permission check for one call.
struct AclDecision {
  bool allowed = false;
  std::string refusal;               // the message the page's call is rejected with, when refused
  std::optional<Scope> grant_scope;  // the command scope of the applying grant, if any
};

// The exempt channel-fetch command of the bridge, which every check lets through.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__DREMIN_CHANNEL__|fetch";

// Checks one call against the page permissions.
AclDecision check_command(const PermissionTables& permissions, std::string_view command,
                          const CallSite& site);

// Glob match of a window or web view label ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace dremin
