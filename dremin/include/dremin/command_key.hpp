// The grammar of command keys and permission names, in one place for the shell and its
// build-time tools:
//   a facility's command, as the page sends it:   "plugin:<facility>|<command>"
//   the permission namespace of a facility:        "<facility>" or "core:<facility>" (built-in)
//   a command's permissions in its namespace:      "allow-<command>", "deny-<command>"
//                                                  ("_" in the command spelled "-")
//   a permission's full identifier:                "<namespace>:<permission>"
// A command without the prefix is one of the application's own. Keys are compared byte for
// byte: nothing here trims, folds case or stops at a NUL byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dremin::command_key {

inline constexpr std::string_view kFacilityPrefix = "plugin:";
inline constexpr char kSeparator = '|';
inline constexpr std::string_view kCoreNamespacePrefix = "core:";
inline constexpr std::string_view kAllowPrefix = "allow-";
inline constexpr std::string_view kDenyPrefix = "deny-";
inline constexpr char kIdentifierSeparator = ':';

// The parts of a facility's command key; views into the key that was parsed.
struct FacilityCommand {
  std::string_view facility;  // "window"
  std::string_view command;   // "title"
  friend bool operator==(const FacilityCommand&, const FacilityCommand&) = default;
};

// "plugin:<facility>|<command>".
inline std::string facility_command(std::string_view facility, std::string_view command) {
  std::string key;
  key.reserve(kFacilityPrefix.size() + facility.size() + 1 + command.size());
  key += kFacilityPrefix;
  key += facility;
  key += kSeparator;
  key += command;
  return key;
}

// True for a key that addresses a facility (it has the prefix), well-formed or not.
constexpr bool names_facility(std::string_view key) {
  return key.starts_with(kFacilityPrefix);
}

// The facility and command of "plugin:<facility>|<command>", split at the first "|"; either
// part may be empty. std::nullopt without the prefix or without a "|".
constexpr std::optional<FacilityCommand> parse_facility_command(std::string_view key) {
  if (!names_facility(key)) {
    return std::nullopt;
  }
  const std::string_view rest = key.substr(kFacilityPrefix.size());
  const auto bar = rest.find(kSeparator);
  if (bar == std::string_view::npos) {
    return std::nullopt;
  }
  return FacilityCommand{.facility = rest.substr(0, bar), .command = rest.substr(bar + 1)};
}

// "core:window" -> "window"; "opener" -> "opener".
constexpr std::string_view facility_of_namespace(std::string_view namespace_key) {
  if (namespace_key.starts_with(kCoreNamespacePrefix)) {
    namespace_key.remove_prefix(kCoreNamespacePrefix.size());
  }
  return namespace_key;
}

// The key of `command` in the permission namespace `namespace_key`:
// ("core:window", "title") -> "plugin:window|title".
inline std::string namespaced_command(std::string_view namespace_key, std::string_view command) {
  return facility_command(facility_of_namespace(namespace_key), command);
}

// The namespace of a built-in facility: "window" -> "core:window".
inline std::string core_namespace(std::string_view facility) {
  std::string key{kCoreNamespacePrefix};
  key += facility;
  return key;
}

// "set_title" -> "allow-set-title".
inline std::string allow_permission(std::string_view command) {
  std::string name{kAllowPrefix};
  name += command;
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(kAllowPrefix.size()), name.end(), '_',
               '-');
  return name;
}

// Whether `permission` is a command's allow permission ("allow-set-title"). Of a namespace's
// permission names these are the ones the running shell consults (does the namespace define
// a command?), so they are all an app's tables carry.
inline bool is_allow_permission(std::string_view permission) {
  return permission.starts_with(kAllowPrefix);
}

// "set_title" -> "deny-set-title".
inline std::string deny_permission(std::string_view command) {
  std::string name{kDenyPrefix};
  name += command;
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(kDenyPrefix.size()), name.end(), '_',
               '-');
  return name;
}

// ("core:path", "default") -> "core:path:default".
inline std::string permission_identifier(std::string_view namespace_key,
                                         std::string_view permission) {
  std::string identifier{namespace_key};
  identifier += kIdentifierSeparator;
  identifier += permission;
  return identifier;
}

// The parts of a permission's full identifier; views into it.
struct PermissionIdentifier {
  std::string_view namespace_key;  // empty when the identifier names no namespace
  std::string_view permission;
  friend bool operator==(const PermissionIdentifier&, const PermissionIdentifier&) = default;
};

// "core:path:default" -> {"core:path", "default"}: the permission is after the last ":".
constexpr PermissionIdentifier split_permission_identifier(std::string_view identifier) {
  const auto colon = identifier.rfind(kIdentifierSeparator);
  if (colon == std::string_view::npos) {
    return {.namespace_key = {}, .permission = identifier};
  }
  return {.namespace_key = identifier.substr(0, colon), .permission = identifier.substr(colon + 1)};
}

// True for a set member or capability entry written with its namespace ("core:path:default"),
// false for a bare name of the same namespace ("allow-title").
constexpr bool names_namespace(std::string_view identifier) {
  return identifier.find(kIdentifierSeparator) != std::string_view::npos;
}

}  // namespace dremin::command_key
