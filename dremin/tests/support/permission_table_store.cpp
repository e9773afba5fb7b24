/*
 * Turns the resolver's permission model into tables of views, copying the texts into storage owned
 * by the store. The constructor drives everything: scopes, global scopes and namespaces are filled
 * first, then the command tables, and the finished lists are handed to the table struct last. The
 * helpers funnel names, URLs and JSON values through one routine that copies each text and returns
 * a span over views of the copies.
 */
#include "permission_table_store.hpp"

#include "dremin/command_key.hpp"

namespace dremin_test {

using dremin::CommandGrants;
using dremin::GrantRecord;
using dremin::NamedScope;
using dremin::NamespaceRecord;
using dremin::PermissionTables;
using dremin::Scope;
using dremin::ScopeRecord;
using dremin::permissions::GrantEntry;
using dremin::permissions::PagePermissions;
using dremin::permissions::PermissionNamespace;
using dremin::permissions::ResolvedGrants;

PermissionTableStore::PermissionTableStore(const PagePermissions& permissions) {
  const ResolvedGrants& grants = permissions.grants;
  for (const Scope& own : grants.command_scopes) command_scopes_.push_back(scope(own));
  for (const auto& [name, own] : grants.global_scopes) {
    global_scopes_.push_back(NamedScope{.name = texts_.emplace_back(name), .scope = scope(own)});
  }
  for (const PermissionNamespace& ns : permissions.namespaces) {
    std::vector<std::string> names;
    names.reserve(ns.permissions.size());
    for (const auto& entry : ns.permissions) {
      // Entries that is_allow_permission turns down are left out, so a namespace can end up with
      // an empty permission list.
      if (dremin::command_key::is_allow_permission(entry.first)) names.push_back(entry.first);
    }
    namespaces_.push_back(
        NamespaceRecord{.key = texts_.emplace_back(ns.key), .permissions = views(names)});
  }
  // Must come last: the three member vectors may reallocate while they are filled, which would
  // leave spans taken earlier dangling.
  tables_ = PermissionTables{.allowed_commands = commands(grants.allowed_commands),
                             .denied_commands = commands(grants.denied_commands),
                             .command_scopes = command_scopes_,
                             .global_scopes = global_scopes_,
                             .namespaces = namespaces_,
                             .app_commands_need_grants = permissions.app_commands_need_grants};
}

std::span<const std::string_view> PermissionTableStore::views(
    const std::vector<std::string>& texts) {
  auto& list = view_lists_.emplace_back();
  // The view has to be of the stored copy, since callers pass local vectors that die soon after. A
  // short string may keep its characters inside the object, so moving the object would break the
  // view too.
  for (const std::string& text : texts) list.emplace_back(texts_.emplace_back(text));
  return list;
}

std::span<const std::string_view> PermissionTableStore::json_texts(
    const std::vector<nlohmann::json>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  // Scope values are kept as serialized JSON, so the string a becomes three characters, quotes
  // included.
  for (const nlohmann::json& value : values) texts.push_back(value.dump());
  return views(texts);
}

ScopeRecord PermissionTableStore::scope(const Scope& scope) {
  return ScopeRecord{.allow = json_texts(scope.allow), .deny = json_texts(scope.deny)};
}

std::span<const CommandGrants> PermissionTableStore::commands(
    const std::map<std::string, std::vector<GrantEntry>>& commands) {
  auto& table = command_lists_.emplace_back();
  // The map iterates in key order, so the table comes out sorted by command name without
  // duplicates.
  for (const auto& [command, entries] : commands) {
    auto& records = grant_lists_.emplace_back();
    for (const GrantEntry& entry : entries) {
      records.push_back(GrantRecord{.context = entry.context,
                                    .remote_urls = views(entry.remote_urls),
                                    .windows = views(entry.windows),
                                    .webviews = views(entry.webviews),
                                    .scope_id = entry.scope_id});
    }
    // The span over the records is taken only once the inner loop is done, because each push_back
    // may move them.
    table.push_back(CommandGrants{.command = texts_.emplace_back(command), .entries = records});
  }
  return table;
}

}  // namespace dremin_test
