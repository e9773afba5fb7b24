/*
 * Decides whether a command may run for the call site that asked, and collects the scope values
 * that its grants carry. check_command first lets through the cases that need no lookup, then
 * looks for an applying denial, and only then gathers the allowed entries. Every entry is tested
 * by entry_applies, on the origin as well as on the labels.
 */
#include "dremin/acl.hpp"

#include <algorithm>
#include <string>

#include "dremin/command_key.hpp"
#include "dremin/permission_tables.hpp"

namespace dremin {
namespace {

bool any_match(std::span<const std::string_view> patterns, std::string_view text) {
  return std::ranges::any_of(patterns,
                             [&](std::string_view pattern) { return glob_match(pattern, text); });
}

// A remote pattern such as "https://example.com/*" also covers the bare origin.
bool remote_origin_matches(const GrantRecord& entry, std::string_view origin) {
  const std::string with_slash = std::string{origin} + "/";
  return std::ranges::any_of(entry.remote_urls, [&](std::string_view pattern) {
    return glob_match(pattern, origin) || glob_match(pattern, with_slash);
  });
}

bool entry_applies(const GrantRecord& entry, const CallSite& site) {
  const bool origin_ok = entry.context == ExecutionContext::Local
                             ? site.local_origin
                             : !site.local_origin && remote_origin_matches(entry, site.origin);
  if (!origin_ok) {
    return false;
  }
  // Either label is enough, and an empty list matches nothing.
  return any_match(entry.windows, site.window_label) ||
         any_match(entry.webviews, site.webview_label());
}

AclDecision refuse(std::string_view command) {
  std::string message = "Command ";
  message += command;
  message += " not allowed by ACL";
  return AclDecision{.allowed = false, .refusal = std::move(message), .grant_scope = std::nullopt};
}

}  // namespace

AclDecision check_command(const PermissionTables& permissions, std::string_view command,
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

  // One applying denial decides, however many allowed entries also apply, so this test has to stay
  // ahead of the loop below.
  if (std::ranges::any_of(find_command(permissions.denied_commands, command),
                          [&](const GrantRecord& entry) { return entry_applies(entry, site); })) {
    return refuse(command);
  }
  bool applies = false;
  std::optional<Scope> scope;
  // The loop goes on after the first match because the scopes of all applying grants are joined:
  // allow lists of two values and one value give three, duplicates included.
  for (const GrantRecord& entry : find_command(permissions.allowed_commands, command)) {
    if (!entry_applies(entry, site)) {
      continue;
    }
    applies = true;
    if (entry.scope_id && *entry.scope_id < permissions.command_scopes.size()) {
      const Scope own = read_scope(permissions.command_scopes[*entry.scope_id]);
      // Made only once a grant brings a scope, so that nullopt (no scope at all) stays distinct
      // from a Scope with two empty lists.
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
