// The page permissions as the shell consults them: constant tables of string views and plain
// records, sorted by key, that the build compiles in as data (dremin_resolve_capabilities) so
// that nothing is built at start. Lookups are binary searches over the sorted arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dremin {

// Where a grant applies: the application's own local origin, or the remote URLs it names.
enum class ExecutionContext : std::uint8_t { Local, Remote };

// One entry of the allowed or denied commands of a command key.
struct GrantRecord {
  ExecutionContext context = ExecutionContext::Local;
  std::span<const std::string_view> remote_urls;  // URL patterns, for a Remote context
  std::span<const std::string_view> windows;      // glob patterns of window labels
  std::span<const std::string_view> webviews;     // glob patterns of web view labels
  std::optional<std::size_t> scope_id;            // index into PermissionTables::command_scopes
};

struct CommandGrants {
  std::string_view command;
  std::span<const GrantRecord> entries;
};

// A scope's values, each as JSON text; read into values only when a call needs them.
struct ScopeRecord {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct NamedScope {
  std::string_view name;
  ScopeRecord scope;
};

// A command namespace and the allow permissions of its commands, e.g. "allow-set-title"
// (sorted): whether the namespace defines a command is all the shell asks of it.
struct NamespaceRecord {
  std::string_view key;
  std::span<const std::string_view> permissions;
};

struct PermissionTables {
  std::span<const CommandGrants> allowed_commands;  // sorted by command
  std::span<const CommandGrants> denied_commands;   // sorted by command
  std::span<const ScopeRecord> command_scopes;
  std::span<const NamedScope> global_scopes;  // sorted by name
  std::span<const NamespaceRecord> namespaces;
  bool app_commands_need_grants = false;
};

// The grants of `command` in a table sorted by command; empty when it has none.
std::span<const GrantRecord> find_command(std::span<const CommandGrants> table,
                                          std::string_view command);

// The global scope `name` (e.g. "opener"), if the capabilities grant one.
const ScopeRecord* find_global_scope(const PermissionTables& tables, std::string_view name);

// Whether namespace `key` defines permission `permission`.
bool namespace_defines(const PermissionTables& tables, std::string_view key,
                       std::string_view permission);

}  // namespace dremin
