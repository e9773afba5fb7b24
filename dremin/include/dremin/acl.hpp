// Page permissions: the permission definitions of every command namespace, the resolved
// grants of the application's capabilities, and the check made on every page call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dremin {

struct Permission {
  std::string identifier;
  std::vector<std::string> allowCommands;
  std::vector<std::string> denyCommands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> scopeAllow;
  std::optional<std::vector<nlohmann::json>> scopeDeny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<unsigned> version;
  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionNamespace {
  std::string key;
  PermissionSet defaultSet;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permissionSets;
  friend bool operator==(const PermissionNamespace&, const PermissionNamespace&) = default;
};

enum class ExecutionContext : std::uint8_t { Local, Remote };

// One entry of the allowed or denied commands map.
struct GrantEntry {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> remote_urls;  // URL patterns, for a Remote context
  std::vector<std::string> windows;      // glob patterns of window labels
  std::vector<std::string> webviews;     // glob patterns of web view labels
  std::optional<std::size_t> scope_id;   // index into ResolvedGrants::command_scopes
  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const Scope&, const Scope&) = default;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<GrantEntry>> allowed_commands;
  std::map<std::string, std::vector<GrantEntry>> denied_commands;
  std::vector<Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
  friend bool operator==(const ResolvedGrants&, const ResolvedGrants&) = default;
};

// The page permissions as the resolver computes them; the shell consults them as the constant
// tables of dremin/permission_tables.hpp.
struct PagePermissions {
  std::vector<PermissionNamespace> namespaces;
  ResolvedGrants grants;
  bool app_commands_need_grants = false;
  friend bool operator==(const PagePermissions&, const PagePermissions&) = default;
};

}  // namespace dremin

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

struct PermissionTables;  // dremin/permission_tables.hpp

// Checks one call against the page permissions.
AclDecision check_command(const PermissionTables& permissions, std::string_view command,
                          const CallSite& site);

// Glob match of a window or web view label ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace dremin
