// Page permissions for tests and fuzz targets: the permission resolver's model (made by hand or
// by the resolver itself) kept as the constant tables the shell consults, as the build would
// compile them in. The store owns the texts and records its tables point to.
#pragma once

#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/permission_tables.hpp"
#include "permission_resolver.model.hpp"

namespace dremin_test {

class PermissionTableStore {
 public:
  explicit PermissionTableStore(const dremin::permissions::PagePermissions& permissions);
  PermissionTableStore(const PermissionTableStore&) = delete;
  PermissionTableStore& operator=(const PermissionTableStore&) = delete;
  PermissionTableStore(PermissionTableStore&&) = delete;
  PermissionTableStore& operator=(PermissionTableStore&&) = delete;
  ~PermissionTableStore() = default;

  [[nodiscard]] const dremin::PermissionTables& tables() const { return tables_; }

 private:
  std::span<const std::string_view> views(const std::vector<std::string>& texts);
  std::span<const std::string_view> json_texts(const std::vector<nlohmann::json>& values);
  dremin::ScopeRecord scope(const dremin::Scope& scope);
  std::span<const dremin::CommandGrants> commands(
      const std::map<std::string, std::vector<dremin::permissions::GrantEntry>>& commands);

  // Deques: what the tables point to never moves as the store grows.
  std::deque<std::string> texts_;
  std::deque<std::vector<std::string_view>> view_lists_;
  std::deque<std::vector<dremin::GrantRecord>> grant_lists_;
  std::deque<std::vector<dremin::CommandGrants>> command_lists_;
  std::vector<dremin::ScopeRecord> command_scopes_;
  std::vector<dremin::NamedScope> global_scopes_;
  std::vector<dremin::NamespaceRecord> namespaces_;
  dremin::PermissionTables tables_;
};

}  // namespace dremin_test
