// Reading the permission definitions: one namespace a file, with a pair of permissions for
// every command, the namespace's own permissions and sets, and its default set.
#include <map>
#include <set>

#include "dremin/command_key.hpp"
#include "permission_resolver.expansion.hpp"
#include "permission_resolver.hpp"
#include "permission_resolver.reading.hpp"

namespace dremin::permissions {

using nlohmann::json;

namespace {

// The `commands` of a permission: the commands it allows and denies.
Status read_commands(const json& entry, const std::string& what, Permission& permission) {
  // The caller must have checked that `commands` is present, since operator[] on a const json does
  // not allow a missing key.
  const json& commands = entry["commands"];
  if (!commands.is_object()) {
    return Error{"`commands` of " + what + " must be an object"};
  }
  if (auto known = check_keys(commands, {"allow", "deny"}, "`commands` of " + what); !known) {
    return known.error();
  }
  // The names are taken as written: they are not compared with the commands that the namespace
  // lists.
  auto allow = string_list(commands, "allow", what);
  auto deny = string_list(commands, "deny", what);
  if (!allow) return allow.error();
  if (!deny) return deny.error();
  permission.allowCommands = std::move(*allow);
  permission.denyCommands = std::move(*deny);
  return Done{};
}

// The `scope` of a permission: the values it allows and denies.
Status read_scope(const json& entry, const std::string& what, Permission& permission) {
  const json& scope = entry["scope"];
  if (!scope.is_object()) {
    return Error{"`scope` of " + what + " must be an object"};
  }
  if (auto known = check_keys(scope, {"allow", "deny"}, "`scope` of " + what); !known) {
    return known.error();
  }
  // An absent key leaves its member as it was. Elements may be JSON values of any type, as only
  // the outer list is checked.
  for (const std::string_view key : {"allow", "deny"}) {
    if (!scope.contains(key)) {
      continue;
    }
    if (!scope[key].is_array()) {
      return Error{ticked(key) + " of the scope of " + what + " must be a list"};
    }
    auto values = scope[key].get<std::vector<json>>();
    (key == "allow" ? permission.scopeAllow : permission.scopeDeny) = std::move(values);
  }
  return Done{};
}

// The `platforms` and the `version` of a permission.
Status read_limits(const json& entry, const std::string& what, Permission& permission) {
  if (entry.contains("platforms")) {
    auto platforms = string_list(entry, "platforms", what);
    if (!platforms) return platforms.error();
    permission.platforms = std::move(*platforms);
  }
  if (entry.contains("version")) {
    // A parsed 2 passes; -1, 1.5 and "2" are not unsigned numbers and fail the first test, and 0
    // fails the second.
    if (!entry["version"].is_number_unsigned() || entry["version"].get<unsigned>() == 0) {
      return Error{"`version` of " + what + " must be a positive integer"};
    }
    permission.version = entry["version"].get<unsigned>();
  }
  return Done{};
}

// A permission of the definition's own "permissions" list.
Result<Permission> parse_extra_permission(const json& entry) {
  // contains() must come before the lookup, and is_object() before both, so that a wrong shape
  // ends in this error and not in a bad access.
  if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) {
    return Error{"a permission must be an object with a string `identifier`"};
  }
  Permission permission;
  permission.identifier = entry["identifier"].get<std::string>();
  // Built as soon as the identifier is known, because the helpers below use it to name the
  // permission in their errors.
  const std::string what = "permission " + ticked(permission.identifier);
  if (!valid_name(permission.identifier, false)) {
    return Error{"invalid permission identifier " + ticked(permission.identifier)};
  }
  if (auto known = check_keys(
          entry, {"identifier", "description", "commands", "scope", "platforms", "version"}, what);
      !known) {
    return known.error();
  }
  if (entry.contains("description")) {
    if (!entry["description"].is_string()) {
      return Error{"`description` of " + what + " must be a string"};
    }
    permission.description = entry["description"].get<std::string>();
  }
  // Both `commands` and `scope` are optional, and a permission that has neither is still accepted.
  if (entry.contains("commands")) {
    if (auto read = read_commands(entry, what, permission); !read) return read.error();
  }
  if (entry.contains("scope")) {
    if (auto read = read_scope(entry, what, permission); !read) return read.error();
  }
  if (auto read = read_limits(entry, what, permission); !read) return read.error();
  return permission;
}

// The identifier comes from the caller, as the key in `sets`, so it is not among the fields
// accepted in the object. Members are stored unresolved; check_sets expands them once every
// namespace is known.
Result<PermissionSet> parse_set(std::string identifier, const json& entry, std::string_view what) {
  // The parameter is moved from here, so later code must use set.identifier; the messages use
  // `what`.
  PermissionSet set{.identifier = std::move(identifier), .description = {}, .members = {}};
  if (!entry.is_object()) {
    return Error{std::string{what} + " must be an object"};
  }
  if (auto known = check_keys(entry, {"description", "members"}, what); !known) {
    return known.error();
  }
  if (entry.contains("description")) {
    if (!entry["description"].is_string()) {
      return Error{"`description` of " + std::string{what} + " must be a string"};
    }
    set.description = entry["description"].get<std::string>();
  }
  auto members = string_list(entry, "members", what);
  if (!members) return members.error();
  set.members = std::move(*members);
  return set;
}

// The pair of permissions (allow and deny) of every command the namespace lists.
Status add_command_permissions(PermissionNamespace& ns, const std::vector<std::string>& commands) {
  // Each command adds two entries to the namespace, so three commands give six permissions. The
  // allow one holds the command in allowCommands, the deny one in denyCommands.
  for (const std::string& command : commands) {
    if (!valid_name(command, false)) {
      return Error{"invalid command name " + ticked(command)};
    }
    for (const bool allow : {true, false}) {
      Permission permission;
      permission.identifier =
          allow ? command_key::allow_permission(command) : command_key::deny_permission(command);
      (allow ? permission.allowCommands : permission.denyCommands).push_back(command);
      // The key is copied out first because the permission itself is moved into the map in the
      // same call.
      const std::string identifier = permission.identifier;
      // A repeated command is caught on its allow permission, which the first occurrence has
      // already inserted.
      if (!ns.permissions.emplace(identifier, std::move(permission)).second) {
        return Error{"command " + ticked(command) + " is listed twice"};
      }
    }
  }
  return Done{};
}

// The namespace's own permissions.
Status add_extra_permissions(PermissionNamespace& ns, const json& permissions) {
  if (!permissions.is_array()) {
    return Error{"`permissions` must be a list"};
  }
  // These go into the same map as the generated pairs, so an identifier equal to a generated one
  // is also reported as defined twice. That needs the commands to have been added before.
  for (const json& entry : permissions) {
    auto permission = parse_extra_permission(entry);
    if (!permission) return permission.error();
    // A copy, since the message below still needs the name after the permission has been moved
    // from.
    const std::string identifier = permission->identifier;
    if (!ns.permissions.emplace(identifier, std::move(*permission)).second) {
      return Error{"permission " + ticked(identifier) + " is defined twice"};
    }
  }
  return Done{};
}

// The namespace's named sets.
Status add_sets(PermissionNamespace& ns, const json& sets) {
  if (!sets.is_object()) {
    return Error{"`sets` must be an object"};
  }
  for (const auto& [name, entry] : sets.items()) {
    // Sets and permissions share one space of names, so the permissions must all be in place
    // before this test. "default" is kept for the set that parse_definition builds from the
    // top-level `default` list.
    if (!valid_name(name, false) || name == "default" || ns.permissions.contains(name)) {
      return Error{"invalid or clashing permission set name " + ticked(name)};
    }
    auto set = parse_set(name, entry, "set " + ticked(name));
    if (!set) return set.error();
    // The result of emplace needs no check, because the keys of a JSON object are already
    // distinct.
    ns.permissionSets.emplace(name, std::move(*set));
  }
  return Done{};
}

}  // namespace

// Builds one namespace in a fixed order: commands, own permissions, sets, default set. The clash
// tests compare each name with what earlier steps stored, so moving a step would let clashes
// through. Sets are not expanded here, as their members may lie in definitions not yet read; that
// is left to check_definitions or load_definitions.
Result<PermissionNamespace> parse_definition(const json& document, std::string_view source) {
  const auto invalid = [&](const std::string& why) { return fail(source, why); };
  if (!document.is_object()) {
    return invalid("a permission definition must be a JSON object");
  }
  if (auto known = check_keys(document, {"namespace", "commands", "permissions", "sets", "default"},
                              "the definition");
      !known) {
    return invalid(known.error().message);
  }
  // Only the namespace is checked with true as the second argument of valid_name; commands,
  // permissions and sets pass false.
  if (!document.contains("namespace") || !document["namespace"].is_string() ||
      !valid_name(document["namespace"].get<std::string>(), true)) {
    return invalid("`namespace` must be a name such as \"core:window\"");
  }
  PermissionNamespace ns;
  ns.key = document["namespace"].get<std::string>();
  const std::string what = "namespace " + ticked(ns.key);

  auto commands = string_list(document, "commands", what);
  if (!commands) return invalid(commands.error().message);
  if (auto added = add_command_permissions(ns, *commands); !added) {
    return invalid(added.error().message);
  }
  if (document.contains("permissions")) {
    if (auto added = add_extra_permissions(ns, document["permissions"]); !added) {
      return invalid(added.error().message);
    }
  }
  if (document.contains("sets")) {
    if (auto added = add_sets(ns, document["sets"]); !added) {
      return invalid(added.error().message);
    }
  }
  // Unlike `permissions` and `sets`, `default` is required. It is a bare list and not an object,
  // so parse_set is not used for it.
  if (!document.contains("default") || !document["default"].is_array()) {
    return invalid("`default` must be the list of the default set's members");
  }
  auto members = string_list(document, "default", what);
  if (!members) return invalid(members.error().message);
  // The default set is held apart from permissionSets, so code that walks all the sets must add
  // it, as check_sets does.
  ns.defaultSet =
      PermissionSet{.identifier = "default", .description = {}, .members = std::move(*members)};
  return ns;
}

namespace {

// Every set of `ns` must expand: its members exist and it does not contain itself.
Status check_sets(const std::vector<PermissionNamespace>& namespaces,
                  const PermissionNamespace& ns) {
  // The pointers refer to sets inside `ns`, which must not change while they are in use.
  std::vector<const PermissionSet*> sets{&ns.defaultSet};
  for (const auto& [name, set] : ns.permissionSets) {
    sets.push_back(&set);
  }
  for (const PermissionSet* set : sets) {
    // Joins the namespace key and the set's name, so that the set is looked up among all the
    // namespaces and not just in `ns`. The expansion itself is dropped: only its failure matters
    // here.
    const std::string identifier = command_key::permission_identifier(ns.key, set->identifier);
    if (auto expanded = expand(namespaces, identifier, "permission set " + ticked(identifier));
        !expanded) {
      return std::move(expanded).error();
    }
  }
  return Done{};
}

}  // namespace

// For namespaces that are already in memory: it takes the list by value and hands it back if it
// passes. Its errors name no file, which is why load_definitions repeats the two checks with
// paths.
Result<std::vector<PermissionNamespace>> check_definitions(
    std::vector<PermissionNamespace> namespaces) {
  // The views point into the keys of `namespaces`, so the vector must not be altered while this
  // set is in use.
  std::set<std::string_view> keys;
  for (const PermissionNamespace& ns : namespaces) {
    if (!keys.insert(ns.key).second) {
      return Error{"permission namespace " + ticked(ns.key) + " is defined twice"};
    }
  }
  // A second loop, so that duplicate keys are ruled out before any identifier is looked up.
  for (const PermissionNamespace& ns : namespaces) {
    if (auto checked = check_sets(namespaces, ns); !checked) {
      return std::move(checked).error();
    }
  }
  return namespaces;
}

// Dremin's own definitions and an application's are checked alike, by structure: every error
// names the file it comes from and the identifier at fault.
Result<std::vector<PermissionNamespace>> load_definitions(
    const std::vector<std::filesystem::path>& files) {
  std::vector<PermissionNamespace> namespaces;
  // Serves twice: it detects a repeated namespace, and it gives the file to name when a set fails
  // to expand.
  std::map<std::string, std::string, std::less<>> defined_in;  // namespace -> file
  for (const std::filesystem::path& file : files) {
    auto document = read_json_file(file, "is not valid JSON");
    if (!document) return document.error();
    auto ns = parse_definition(*document, file.string());
    if (!ns) return ns.error();
    // When the key is already there, `first` points to the earlier entry, so the message can name
    // both files: if a.json and b.json define the same namespace, the error is raised for b.json
    // and mentions a.json.
    if (const auto [first, added] = defined_in.emplace(ns->key, file.string()); !added) {
      return fail(file.string(), "permission namespace " + ticked(ns->key) +
                                     " is defined twice (also in " + first->second + ")");
    }
    namespaces.push_back(std::move(*ns));
  }
  // Runs only after every file is loaded, so a set may name members from a file given later and
  // the order of the files does not matter.
  for (const PermissionNamespace& ns : namespaces) {
    if (auto checked = check_sets(namespaces, ns); !checked) {
      // The lookup cannot fail, since the loop above recorded a file for every namespace it kept.
      return fail(defined_in.find(ns.key)->second, checked.error().message);
    }
  }
  return namespaces;
}

// Counts two permissions for each command plus the namespace's own, but no sets: three commands
// and one extra permission make 3 * 2 + 1 = 7.
std::size_t permission_count(const std::vector<PermissionNamespace>& namespaces) {
  std::size_t count = 0;
  for (const PermissionNamespace& ns : namespaces) {
    count += ns.permissions.size();
  }
  return count;
}

}  // namespace dremin::permissions
