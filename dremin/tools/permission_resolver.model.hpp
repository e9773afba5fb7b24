// The permission resolver's model: the permission definitions of every command namespace and
// the grants resolved from an application's capabilities, as maps and lists. It exists only at
// build time; the shell consults what the resolver writes out of it, the constant tables of
// dremin/permission_tables.hpp.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/permission_tables.hpp"
#include "dremin/scope.hpp"

namespace dremin::permissions {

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

// One entry of the allowed or denied commands map.
struct GrantEntry {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> remote_urls;  // URL patterns, for a Remote context
  std::vector<std::string> windows;      // glob patterns of window labels
  std::vector<std::string> webviews;     // glob patterns of web view labels
  std::optional<std::size_t> scope_id;   // index into ResolvedGrants::command_scopes
  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<GrantEntry>> allowed_commands;
  std::map<std::string, std::vector<GrantEntry>> denied_commands;
  std::vector<Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
  friend bool operator==(const ResolvedGrants&, const ResolvedGrants&) = default;
};

// The definitions and the resolved grants together: what emit_cpp() writes out as tables.
struct PagePermissions {
  std::vector<PermissionNamespace> namespaces;
  ResolvedGrants grants;
  bool app_commands_need_grants = false;
  friend bool operator==(const PagePermissions&, const PagePermissions&) = default;
};

}  // namespace dremin::permissions
