#include "dremin/acl.hpp"

#include <algorithm>
#include <string>

#include "dremin/command_key.hpp"

namespace dremin {
namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns,
                             [&](const std::string& pattern) { return glob_match(pattern, text); });
}

// A remote pattern such as "https://example.com/*" also covers the bare origin.
bool remote_origin_matches(const GrantEntry& entry, std::string_view origin) {
  const std::string with_slash = std::string{origin} + "/";
  return std::ranges::any_of(entry.remote_urls, [&](const std::string& pattern) {
    return glob_match(pattern, origin) || glob_match(pattern, with_slash);
  });
}

bool entry_applies(const GrantEntry& entry, const CallSite& site) {
  const bool origin_ok = entry.context == ExecutionContext::Local
                             ? site.local_origin
                             : !site.local_origin && remote_origin_matches(entry, site.origin);
  if (!origin_ok) {
    return false;
  }
  return any_match(entry.windows, site.window_label) ||
         any_match(entry.webviews, site.webview_label);
}

const std::vector<GrantEntry>* entries_for(
    const std::map<std::string, std::vector<GrantEntry>>& map, std::string_view command) {
  const auto found = map.find(std::string{command});
  return found == map.end() ? nullptr : &found->second;
}

AclDecision refuse(std::string_view command) {
  std::string message = "Command ";
  message += command;
  message += " not allowed by ACL";
  return AclDecision{.allowed = false, .refusal = std::move(message), .grant_scope = std::nullopt};
}

}  // namespace

AclDecision check_command(const PagePermissions& permissions, std::string_view command,
                          const CallSite& site) {
  // The bridge's own channel fetch carries no capability of its own.
  if (command == kChannelFetchCommand) {
    return AclDecision{.allowed = true, .refusal = {}, .grant_scope = std::nullopt};
  }
  // The permission data has no namespace for the application's own commands: from the local
  // origin they go to the application's handler without a lookup.
  const bool namespaced = command_key::names_facility(command);
  if (!namespaced && site.local_origin && !permissions.app_commands_need_grants) {
    return AclDecision{.allowed = true, .refusal = {}, .grant_scope = std::nullopt};
  }

  const ResolvedGrants& grants = permissions.grants;
  if (const auto* denied = entries_for(grants.denied_commands, command)) {
    if (std::ranges::any_of(*denied,
                            [&](const GrantEntry& entry) { return entry_applies(entry, site); })) {
      return refuse(command);
    }
  }
  const auto* allowed = entries_for(grants.allowed_commands, command);
  if (allowed == nullptr) {
    return refuse(command);
  }
  bool applies = false;
  std::optional<Scope> scope;
  for (const GrantEntry& entry : *allowed) {
    if (!entry_applies(entry, site)) {
      continue;
    }
    applies = true;
    if (entry.scope_id && *entry.scope_id < grants.command_scopes.size()) {
      const Scope& own = grants.command_scopes[*entry.scope_id];
      if (!scope) {
        scope.emplace();
      }
      scope->allow.insert(scope->allow.end(), own.allow.begin(), own.allow.end());
      scope->deny.insert(scope->deny.end(), own.deny.begin(), own.deny.end());
    }
  }
  if (!applies) {
    return refuse(command);
  }
  return AclDecision{.allowed = true, .refusal = {}, .grant_scope = std::move(scope)};
}

}  // namespace dremin
