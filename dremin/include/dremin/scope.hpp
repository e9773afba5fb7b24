// A scope of the page permissions read into values: what the permission check hands a command
// along with its grant. (The tables of dremin/permission_tables.hpp hold scopes as JSON texts,
// so that the generated tables need no JSON library.)
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/permission_tables.hpp"

namespace dremin {

// A command scope or global scope read into values (see read_scope).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const Scope&, const Scope&) = default;
};

// Reads a scope's JSON texts into values.
Scope read_scope(const ScopeRecord& record);

}  // namespace dremin
