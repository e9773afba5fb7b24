// Page permissions assembled at run time (rather than compiled in by the build), kept as the
// constant tables the shell consults: the store owns the texts and records its tables point to.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dremin/acl.hpp"
#include "dremin/permission_tables.hpp"

namespace dremin {

class PermissionTableStore {
 public:
  explicit PermissionTableStore(const PagePermissions& permissions);
  PermissionTableStore(const PermissionTableStore&) = delete;
  PermissionTableStore& operator=(const PermissionTableStore&) = delete;
  PermissionTableStore(PermissionTableStore&&) = delete;
  PermissionTableStore& operator=(PermissionTableStore&&) = delete;
  ~PermissionTableStore() = default;

  [[nodiscard]] const PermissionTables& tables() const { return tables_; }

 private:
  std::span<const std::string_view> views(const std::vector<std::string>& texts);
  std::span<const std::string_view> json_texts(const std::vector<nlohmann::json>& values);
  ScopeRecord scope(const Scope& scope);
  std::span<const CommandGrants> commands(
      const std::map<std::string, std::vector<GrantEntry>>& commands);

  // Deques: what the tables point to never moves as the store grows.
  std::deque<std::string> texts_;
  std::deque<std::vector<std::string_view>> view_lists_;
  std::deque<std::vector<GrantRecord>> grant_lists_;
  std::deque<std::vector<CommandGrants>> command_lists_;
  std::vector<ScopeRecord> command_scopes_;
  std::vector<NamedScope> global_scopes_;
  std::vector<NamespaceRecord> namespaces_;
  PermissionTables tables_;
};

}  // namespace dremin
