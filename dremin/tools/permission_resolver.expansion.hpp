// Expansion of a permission or set identifier into the permissions it reaches, across
// namespaces; used to check the definitions and to resolve the capabilities.
#pragma once

#include <string_view>
#include <vector>

#include "dremin/result.hpp"
#include "permission_resolver.model.hpp"

namespace dremin::permissions {

// One permission that an identifier reaches, with its namespace.
struct Leaf {
  const PermissionNamespace* ns;
  const Permission* permission;
};

// The permissions that `identifier` ("core:window:default", "opener:allow-open-url") reaches.
// Errors (an unknown namespace, permission or set member, a set that contains itself) start
// with `context`, the file or definition that used the identifier.
Result<std::vector<Leaf>> expand(const std::vector<PermissionNamespace>& namespaces,
                                 std::string_view identifier, std::string_view context);

}  // namespace dremin::permissions
