// The build-time half of page permissions: reads the permission definitions that ship with
// Dremin and an application's capability files, checks them, resolves the capabilities into
// the grants the shell consults at run time, and writes those as C++ source. Each job has its
// own file: permission_resolver.definitions, .capabilities, .resolution (with .expansion of
// sets) and .emission; .reading holds what the readers share. Command keys and permission names
// follow dremin/command_key.hpp.
//
// Definition file (one per namespace):
//   { "namespace": "core:window",
//     "commands": ["close", "title", ...],          // each gets "allow-<cmd>" and "deny-<cmd>"
//     "permissions": [ { "identifier": "allow-default-urls",
//                        "commands": {"allow": [...], "deny": [...]},   // optional
//                        "scope": {"allow": [...], "deny": [...]},      // optional
//                        "description": "...", "platforms": [...], "version": 1 } ],
//     "sets": { "<name>": {"description": "...", "members": [...]} },   // optional
//     "default": ["allow-title", ...] }
// A set member is a permission or set of the same namespace, or a full identifier
// ("core:path:default") of another namespace.
//
// Capability file (one object, or a list of them):
//   { "identifier": "default", "description": "...",
//     "local": true, "remote": {"urls": ["https://*.example.com"]},
//     "windows": ["main"], "webviews": [],
//     "permissions": ["core:default", {"identifier": "opener:allow-open-url",
//                                      "allow": [{"url": "https://example.com/*"}]}],
//     "platforms": ["linux", "windows"] }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/result.hpp"
#include "permission_resolver.model.hpp"

namespace dremin::permissions {

// Reads and checks one definition document; `source` names it in error messages.
Result<PermissionNamespace> parse_definition(const nlohmann::json& document,
                                             std::string_view source);

// Reads every definition file (Dremin's and an application's alike) and checks their
// structure: well-formed files, distinct namespaces and identifiers, set members that exist.
// Every error names the file and the identifier at fault.
Result<std::vector<PermissionNamespace>> load_definitions(
    const std::vector<std::filesystem::path>& files);

// Checks the definitions as a whole (distinct namespaces, set members that exist, no cycles).
Result<std::vector<PermissionNamespace>> check_definitions(
    std::vector<PermissionNamespace> namespaces);

struct CapabilitySource {
  std::string name;  // the file name, for error messages
  nlohmann::json document;
};

// Resolves the capabilities for `platform` ("linux", "windows", "macos").
Result<ResolvedGrants> resolve(const std::vector<PermissionNamespace>& namespaces,
                               const std::vector<CapabilitySource>& capabilities,
                               std::string_view platform);

// Reads capability files (JSON), naming the file in a parse error.
Result<std::vector<CapabilitySource>> load_capabilities(
    const std::vector<std::filesystem::path>& files);

std::size_t permission_count(const std::vector<PermissionNamespace>& namespaces);

// C++ source defining `dremin::PermissionTables <cpp_namespace>::make_page_permissions()`, which
// returns constant tables.
std::string emit_cpp(const PagePermissions& permissions, std::string_view cpp_namespace,
                     std::string_view generated_from);

}  // namespace dremin::permissions
