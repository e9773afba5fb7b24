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

}  // namespace

Result<ResolvedGrants> resolve(const std::vector<PermissionNamespace>& namespaces,
                               const std::vector<CapabilitySource>& capabilities,
                               std::string_view platform) {
  ResolvedGrants grants;
  for (const CapabilitySource& source : capabilities) {
    std::vector<const json*> documents;
    if (source.document.is_array()) {
      for (const json& item : source.document) {
        documents.push_back(&item);
      }
    } else {
      documents.push_back(&source.document);
    }
    std::set<std::string> identifiers;
    for (const json* document : documents) {
      auto capability = parse_capability(*document, source.name);
      if (!capability) return capability.error();
      const std::string identifier = (*document)["identifier"].get<std::string>();
      if (!identifiers.insert(identifier).second) {
        return fail(source.name,
                    "malformed capability: identifier " + ticked(identifier) + " is used twice");
      }
      // Every identifier is checked, even when the capability does not apply here, so that a
      // typo fails every build.
      struct Reached {
        std::vector<Leaf> leaves;
        const Capability::Entry* entry;
      };
      std::vector<Reached> reached;
      for (const Capability::Entry& entry : capability->permissions) {
        auto leaves = expand(namespaces, entry.identifier, source.name);
        if (!leaves) return std::move(leaves).error();
        reached.push_back(Reached{std::move(*leaves), &entry});
      }
      if (!applies_to(capability->platforms, platform)) {
        continue;
      }

      // One grant entry per command key and execution context of this capability; command
      // scopes given in the capability are gathered into that entry's scope.
      std::map<std::string, Scope> allowed;
      std::map<std::string, Scope> denied;
      std::set<std::string> scoped_keys;
      for (const Reached& item : reached) {
        const bool has_scope = item.entry->allow || item.entry->deny;
        for (const Leaf& leaf : item.leaves) {
          const Permission& permission = *leaf.permission;
          if (!applies_to(permission.platforms, platform)) {
            continue;
          }
          const bool names_commands =
              !permission.allowCommands.empty() || !permission.denyCommands.empty();
          if (!names_commands) {
            // A scope-only permission widens or narrows its namespace's global scope.
            Scope& global =
                grants.global_scopes[std::string{command_key::facility_of_namespace(leaf.ns->key)}];
            append_unique(global.allow, permission.scopeAllow.value_or(std::vector<json>{}));
            append_unique(global.deny, permission.scopeDeny.value_or(std::vector<json>{}));
            if (has_scope) {
              append_unique(global.allow, item.entry->allow.value_or(std::vector<json>{}));
              append_unique(global.deny, item.entry->deny.value_or(std::vector<json>{}));
            }
            continue;
          }
          for (const auto& [commands, into] : {std::pair{&permission.allowCommands, &allowed},
                                               std::pair{&permission.denyCommands, &denied}}) {
            for (const std::string& command : *commands) {
              const std::string key = command_key::namespaced_command(leaf.ns->key, command);
              Scope& scope = (*into)[key];
              append_unique(scope.allow, permission.scopeAllow.value_or(std::vector<json>{}));
              append_unique(scope.deny, permission.scopeDeny.value_or(std::vector<json>{}));
              if (has_scope) {
                append_unique(scope.allow, item.entry->allow.value_or(std::vector<json>{}));
                append_unique(scope.deny, item.entry->deny.value_or(std::vector<json>{}));
              }
              if (!scope.allow.empty() || !scope.deny.empty()) {
                scoped_keys.insert(key);
              }
            }
          }
        }
      }

      const auto add_entries = [&](std::map<std::string, std::vector<GrantEntry>>& into,
                                   std::map<std::string, Scope>& keys) {
        for (auto& [key, scope] : keys) {
          std::optional<std::size_t> scope_id;
          if (scoped_keys.contains(key) && (!scope.allow.empty() || !scope.deny.empty())) {
            scope_id = grants.command_scopes.size();
            grants.command_scopes.push_back(std::move(scope));
          }
          if (capability->local) {
            into[key].push_back(GrantEntry{
                ExecutionContext::Local, {}, capability->windows, capability->webviews, scope_id});
          }
          if (!capability->remote_urls.empty()) {
            into[key].push_back(GrantEntry{ExecutionContext::Remote, capability->remote_urls,
                                           capability->windows, capability->webviews, scope_id});
          }
        }
      };
      add_entries(grants.allowed_commands, allowed);
      add_entries(grants.denied_commands, denied);
    }
  }
  return grants;
}

}  // namespace dremin::permissions
