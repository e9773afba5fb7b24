/*
 * Looks up permission records in prepared tables and turns scope records into JSON values. The
 * lookups hand out pointers and spans into the tables rather than copies, so the tables have to
 * outlive the results; read_scope is where the texts are parsed into values of their own.
 */
#include "dremin/permission_tables.hpp"
#include "dremin/scope.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

namespace dremin {
namespace {

// The record of `key` in a range sorted by `projection`, or nullptr.
template <typename Range, typename Projection>
auto* find_sorted(const Range& range, std::string_view key, Projection projection) {
  // The binary search needs the range sorted by the same projection. It finds the first record not
  // less than the key, which may be a different one, hence the equality test.
  const auto found = std::ranges::lower_bound(range, key, {}, projection);
  return found != std::ranges::end(range) && std::invoke(projection, *found) == key ? &*found
                                                                                    : nullptr;
}

std::vector<nlohmann::json> read_values(std::span<const std::string_view> texts) {
  std::vector<nlohmann::json> values;
  values.reserve(texts.size());
  for (const std::string_view text : texts) {
    // The build wrote these texts from parsed values, so they always parse.
    values.push_back(nlohmann::json::parse(text));
  }
  return values;
}

}  // namespace

std::span<const GrantRecord> find_command(std::span<const CommandGrants> table,
                                          std::string_view command) {
  const CommandGrants* found = find_sorted(table, command, &CommandGrants::command);
  // An unknown command and one without entries both give an empty span, so callers cannot tell
  // them apart.
  return found == nullptr ? std::span<const GrantRecord>{} : found->entries;
}

const ScopeRecord* find_global_scope(const PermissionTables& tables, std::string_view name) {
  const NamedScope* found = find_sorted(tables.global_scopes, name, &NamedScope::name);
  return found == nullptr ? nullptr : &found->scope;
}

bool namespace_defines(const PermissionTables& tables, std::string_view key,
                       std::string_view permission) {
  // The namespaces are searched one by one and may stand in any order, but each one's permissions
  // have to be sorted for the binary search.
  const auto ns = std::ranges::find(tables.namespaces, key, &NamespaceRecord::key);
  return ns != tables.namespaces.end() && std::ranges::binary_search(ns->permissions, permission);
}

Scope read_scope(const ScopeRecord& record) {
  return Scope{.allow = read_values(record.allow), .deny = read_values(record.deny)};
}

}  // namespace dremin
