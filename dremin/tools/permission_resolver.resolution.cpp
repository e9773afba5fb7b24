// Resolution: every capability that applies to the platform becomes grant entries per
// command key and execution context; scope-only permissions widen their namespace's global
// scope. Every identifier is checked on every platform.
#include <algorithm>
#include <map>
#include <set>

#include "dremin/command_key.hpp"
#include "permission_resolver.capabilities.hpp"
#include "permission_resolver.expansion.hpp"
#include "permission_resolver.hpp"
#include "permission_resolver.reading.hpp"

namespace dremin::permissions {

using nlohmann::json;

namespace {

bool applies_to(const std::optional<std::vector<std::string>>& platforms,
                std::string_view platform) {
  return !platforms || std::ranges::find(*platforms, platform) != platforms->end();
}

void append_unique(std::vector<json>& into, const std::vector<json>& values) {
  for (const json& value : values) {
    if (std::ranges::find(into, value) == into.end()) {
      into.push_back(value);
    }
  }
}

// The documents of one capability file: an array of capabilities, or one.
std::vector<const json*> documents_of(const CapabilitySource& source) {
  std::vector<const json*> documents;
  if (source.document.is_array()) {
    for (const json& item : source.document) {
      documents.push_back(&item);
    }
  } else {
    documents.push_back(&source.document);
  }
  return documents;
}

// The permissions that one entry of a capability reaches.
struct Reached {
  std::vector<Leaf> leaves;
  const Capability::Entry* entry;
};

Result<std::vector<Reached>> reach(const std::vector<PermissionNamespace>& namespaces,
                                   const Capability& capability, const std::string& source_name) {
  std::vector<Reached> reached;
  for (const Capability::Entry& entry : capability.permissions) {
    auto leaves = expand(namespaces, entry.identifier, source_name);
    if (!leaves) return std::move(leaves).error();
    reached.push_back(Reached{std::move(*leaves), &entry});
  }
  return reached;
}

// Adds the permission's scope, and the scope the capability gives its entry, to `scope`.
void widen(Scope& scope, const Permission& permission, const Capability::Entry& entry) {
  append_unique(scope.allow, permission.scopeAllow.value_or(std::vector<json>{}));
  append_unique(scope.deny, permission.scopeDeny.value_or(std::vector<json>{}));
  if (entry.allow || entry.deny) {
    append_unique(scope.allow, entry.allow.value_or(std::vector<json>{}));
    append_unique(scope.deny, entry.deny.value_or(std::vector<json>{}));
  }
}

// The command keys one capability allows and denies, each with the scope gathered for it.
struct Gathered {
  std::map<std::string, Scope> allowed;
  std::map<std::string, Scope> denied;
  std::set<std::string> scoped_keys;
};

void gather_commands(Gathered& gathered, const Leaf& leaf, const Capability::Entry& entry) {
  const Permission& permission = *leaf.permission;
  for (const auto& [commands, into] : {std::pair{&permission.allowCommands, &gathered.allowed},
                                       std::pair{&permission.denyCommands, &gathered.denied}}) {
    for (const std::string& command : *commands) {
      const std::string key = command_key::namespaced_command(leaf.ns->key, command);
      Scope& scope = (*into)[key];
      widen(scope, permission, entry);
      if (!scope.allow.empty() || !scope.deny.empty()) {
        gathered.scoped_keys.insert(key);
      }
    }
  }
}

// Command scopes given in the capability are gathered into each key's scope; a scope-only
// permission widens or narrows its namespace's global scope instead.
Gathered gather(ResolvedGrants& grants, const std::vector<Reached>& reached,
                std::string_view platform) {
  Gathered gathered;
  for (const Reached& item : reached) {
    for (const Leaf& leaf : item.leaves) {
      const Permission& permission = *leaf.permission;
      if (!applies_to(permission.platforms, platform)) {
        continue;
      }
      if (permission.allowCommands.empty() && permission.denyCommands.empty()) {
        widen(grants.global_scopes[std::string{command_key::facility_of_namespace(leaf.ns->key)}],
              permission, *item.entry);
        continue;
      }
      gather_commands(gathered, leaf, *item.entry);
    }
  }
  return gathered;
}

// One grant entry per command key and execution context of the capability.
void add_entries(ResolvedGrants& grants, std::map<std::string, std::vector<GrantEntry>>& into,
                 std::map<std::string, Scope>& keys, const std::set<std::string>& scoped_keys,
                 const Capability& capability) {
  for (auto& [key, scope] : keys) {
    std::optional<std::size_t> scope_id;
    if (scoped_keys.contains(key) && (!scope.allow.empty() || !scope.deny.empty())) {
      scope_id = grants.command_scopes.size();
      grants.command_scopes.push_back(std::move(scope));
    }
    if (capability.local) {
      into[key].push_back(GrantEntry{
          ExecutionContext::Local, {}, capability.windows, capability.webviews, scope_id});
    }
    if (!capability.remote_urls.empty()) {
      into[key].push_back(GrantEntry{ExecutionContext::Remote, capability.remote_urls,
                                     capability.windows, capability.webviews, scope_id});
    }
  }
}

Status resolve_source(ResolvedGrants& grants, const std::vector<PermissionNamespace>& namespaces,
                      const CapabilitySource& source, std::string_view platform) {
  std::set<std::string> identifiers;
  for (const json* document : documents_of(source)) {
    auto capability = parse_capability(*document, source.name);
    if (!capability) return capability.error();
    const std::string identifier = (*document)["identifier"].get<std::string>();
    if (!identifiers.insert(identifier).second) {
      return fail(source.name,
                  "malformed capability: identifier " + ticked(identifier) + " is used twice");
    }
    // Every identifier is checked, even when the capability does not apply here, so that a
    // typo fails every build.
    auto reached = reach(namespaces, *capability, source.name);
    if (!reached) return reached.error();
    if (!applies_to(capability->platforms, platform)) {
      continue;
    }
    Gathered gathered = gather(grants, *reached, platform);
    add_entries(grants, grants.allowed_commands, gathered.allowed, gathered.scoped_keys,
                *capability);
    add_entries(grants, grants.denied_commands, gathered.denied, gathered.scoped_keys, *capability);
  }
  return Done{};
}

}  // namespace

Result<ResolvedGrants> resolve(const std::vector<PermissionNamespace>& namespaces,
                               const std::vector<CapabilitySource>& capabilities,
                               std::string_view platform) {
  ResolvedGrants grants;
  for (const CapabilitySource& source : capabilities) {
    auto resolved = resolve_source(grants, namespaces, source, platform);
    if (!resolved) return resolved.error();
  }
  return grants;
}

}  // namespace dremin::permissions
