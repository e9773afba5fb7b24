#include "permission_resolver.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace dremin::permissions {
namespace {

using nlohmann::json;

constexpr std::string_view kCorePrefix = "core:";

Error fail(std::string_view source, std::string_view message) {
  std::string text{source};
  text += ": ";
  text += message;
  return Error{std::move(text)};
}

std::string ticked(std::string_view name) {
  std::string text = "`";
  text += name;
  text += '`';
  return text;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Namespaces, permission names and command names: lower case, digits, "_" and "-"; a
// namespace may have ":"-separated parts.
bool valid_name(std::string_view name, bool allow_colon) {
  if (name.empty() || name.front() == ':' || name.back() == ':') {
    return false;
  }
  return std::ranges::all_of(name,
                             [&](char c) { return is_name_char(c) || (allow_colon && c == ':'); });
}

std::string dashed(std::string_view command) {
  std::string text{command};
  std::ranges::replace(text, '_', '-');
  return text;
}

// Reads an optional list of strings; an error names `what`.
Result<std::vector<std::string>> string_list(const json& object, std::string_view key,
                                             std::string_view what) {
  std::vector<std::string> items;
  const auto found = object.find(key);
  if (found == object.end()) {
    return items;
  }
  if (!found->is_array()) {
    return Error{ticked(key) + " of " + std::string{what} + " must be a list of strings"};
  }
  for (const json& item : *found) {
    if (!item.is_string()) {
      return Error{ticked(key) + " of " + std::string{what} + " must be a list of strings"};
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<bool> check_keys(const json& object, std::initializer_list<std::string_view> known,
                        std::string_view what) {
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(known, key) == known.end()) {
      return Error{"unknown field " + ticked(key) + " in " + std::string{what}};
    }
  }
  return true;
}

Result<Permission> parse_extra_permission(const json& entry) {
  if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) {
    return Error{"a permission must be an object with a string `identifier`"};
  }
  Permission permission;
  permission.identifier = entry["identifier"].get<std::string>();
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
  if (entry.contains("commands")) {
    const json& commands = entry["commands"];
    if (!commands.is_object()) {
      return Error{"`commands` of " + what + " must be an object"};
    }
    if (auto known = check_keys(commands, {"allow", "deny"}, "`commands` of " + what); !known) {
      return known.error();
    }
    auto allow = string_list(commands, "allow", what);
    auto deny = string_list(commands, "deny", what);
    if (!allow) return allow.error();
    if (!deny) return deny.error();
    permission.allowCommands = std::move(*allow);
    permission.denyCommands = std::move(*deny);
  }
  if (entry.contains("scope")) {
    const json& scope = entry["scope"];
    if (!scope.is_object()) {
      return Error{"`scope` of " + what + " must be an object"};
    }
    if (auto known = check_keys(scope, {"allow", "deny"}, "`scope` of " + what); !known) {
      return known.error();
    }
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
  }
  if (entry.contains("platforms")) {
    auto platforms = string_list(entry, "platforms", what);
    if (!platforms) return platforms.error();
    permission.platforms = std::move(*platforms);
  }
  if (entry.contains("version")) {
    if (!entry["version"].is_number_unsigned() || entry["version"].get<unsigned>() == 0) {
      return Error{"`version` of " + what + " must be a positive integer"};
    }
    permission.version = entry["version"].get<unsigned>();
  }
  return permission;
}

Result<PermissionSet> parse_set(std::string identifier, const json& entry, std::string_view what) {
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

// "core:path:default" -> {"core:path", "default"}; the name is after the last ":".
std::pair<std::string_view, std::string_view> split_identifier(std::string_view identifier) {
  const auto colon = identifier.rfind(':');
  if (colon == std::string_view::npos) {
    return {{}, identifier};
  }
  return {identifier.substr(0, colon), identifier.substr(colon + 1)};
}

const PermissionNamespace* find_namespace(const std::vector<PermissionNamespace>& namespaces,
                                          std::string_view key) {
  const auto found = std::ranges::find(namespaces, key, &PermissionNamespace::key);
  return found == namespaces.end() ? nullptr : &*found;
}

const PermissionSet* find_set(const PermissionNamespace& ns, std::string_view name) {
  if (name == "default") {
    return &ns.defaultSet;
  }
  const auto found = ns.permissionSets.find(std::string{name});
  return found == ns.permissionSets.end() ? nullptr : &found->second;
}

struct Leaf {
  const PermissionNamespace* ns;
  const Permission* permission;
};

// Expands a permission or set identifier into the permissions it reaches. `context` names the
// file (or definition) that used the identifier.
Result<bool> expand(const std::vector<PermissionNamespace>& namespaces, std::string_view identifier,
                    std::string_view context, std::vector<std::string>& stack,
                    std::vector<Leaf>& leaves) {
  const auto [ns_key, name] = split_identifier(identifier);
  if (ns_key.empty()) {
    return fail(context, "permission identifier " + ticked(identifier) + " names no namespace");
  }
  const PermissionNamespace* ns = find_namespace(namespaces, ns_key);
  if (ns == nullptr) {
    return fail(context,
                "unknown permission namespace " + ticked(ns_key) + " in " + ticked(identifier));
  }
  if (const PermissionSet* set = find_set(*ns, name)) {
    if (std::ranges::find(stack, identifier) != stack.end()) {
      return fail(context, "permission set " + ticked(identifier) + " contains itself");
    }
    stack.emplace_back(identifier);
    for (const std::string& member : set->members) {
      const std::string full =
          member.find(':') == std::string::npos ? ns->key + ":" + member : member;
      if (auto expanded = expand(namespaces, full, context, stack, leaves); !expanded) {
        return expanded;
      }
    }
    stack.pop_back();
    return true;
  }
  const auto found = ns->permissions.find(std::string{name});
  if (found == ns->permissions.end()) {
    return fail(context, "unknown permission " + ticked(identifier));
  }
  leaves.push_back({ns, &found->second});
  return true;
}

bool applies_to(const std::optional<std::vector<std::string>>& platforms,
                std::string_view platform) {
  return !platforms || std::ranges::find(*platforms, platform) != platforms->end();
}

void append_unique(std::vector<json>& into, const std::vector<json>& values) {
  for (const json& value : values) {
    if (std::ranges::find(into, value) == into.end()) {
      into.push_back(value);
    }
  }
}

// One capability, read and checked.
struct Capability {
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::vector<std::string>> platforms;
  struct Entry {
    std::string identifier;
    std::optional<std::vector<json>> allow;
    std::optional<std::vector<json>> deny;
  };
  std::vector<Entry> permissions;
};

Result<Capability> parse_capability(const json& document, std::string_view source) {
  const auto malformed = [&](const std::string& why) {
    return fail(source, "malformed capability: " + why);
  };
  if (!document.is_object()) {
    return malformed("a capability must be a JSON object");
  }
  if (auto known = check_keys(document,
                              {"$schema", "identifier", "description", "local", "remote", "windows",
                               "webviews", "permissions", "platforms"},
                              "the capability");
      !known) {
    return malformed(known.error().message);
  }
  if (!document.contains("identifier") || !document["identifier"].is_string() ||
      document["identifier"].get<std::string>().empty()) {
    return malformed("`identifier` must be a non-empty string");
  }
  if (document.contains("description") && !document["description"].is_string()) {
    return malformed("`description` must be a string");
  }
  Capability capability;
  if (document.contains("local")) {
    if (!document["local"].is_boolean()) {
      return malformed("`local` must be true or false");
    }
    capability.local = document["local"].get<bool>();
  }
  if (document.contains("remote")) {
    const json& remote = document["remote"];
    if (!remote.is_object()) {
      return malformed("`remote` must be an object with `urls`");
    }
    if (auto known = check_keys(remote, {"urls"}, "`remote`"); !known) {
      return malformed(known.error().message);
    }
    auto urls = string_list(remote, "urls", "`remote`");
    if (!urls) return malformed(urls.error().message);
    capability.remote_urls = std::move(*urls);
  }
  auto windows = string_list(document, "windows", "the capability");
  auto webviews = string_list(document, "webviews", "the capability");
  if (!windows) return malformed(windows.error().message);
  if (!webviews) return malformed(webviews.error().message);
  capability.windows = std::move(*windows);
  capability.webviews = std::move(*webviews);
  if (capability.windows.empty() && capability.webviews.empty()) {
    return malformed("it names no window and no web view");
  }
  if (!capability.local && capability.remote_urls.empty()) {
    return malformed("it applies to no origin (`local` is false and there are no remote urls)");
  }
  if (document.contains("platforms")) {
    auto platforms = string_list(document, "platforms", "the capability");
    if (!platforms) return malformed(platforms.error().message);
    capability.platforms = std::move(*platforms);
  }
  if (!document.contains("permissions") || !document["permissions"].is_array() ||
      document["permissions"].empty()) {
    return malformed("`permissions` must be a non-empty list");
  }
  for (const json& entry : document["permissions"]) {
    if (entry.is_string()) {
      capability.permissions.push_back({entry.get<std::string>(), {}, {}});
      continue;
    }
    if (!entry.is_object() || !entry.contains("identifier") || !entry["identifier"].is_string()) {
      return malformed("each permission must be an identifier or an object with `identifier`");
    }
    Capability::Entry scoped{entry["identifier"].get<std::string>(), {}, {}};
    if (auto known = check_keys(entry, {"identifier", "allow", "deny"},
                                "permission " + ticked(scoped.identifier));
        !known) {
      return malformed(known.error().message);
    }
    for (const std::string_view key : {"allow", "deny"}) {
      if (!entry.contains(key)) {
        continue;
      }
      if (!entry[key].is_array()) {
        return malformed(ticked(key) + " of permission " + ticked(scoped.identifier) +
                         " must be a list");
      }
      (key == "allow" ? scoped.allow : scoped.deny) = entry[key].get<std::vector<json>>();
    }
    capability.permissions.push_back(std::move(scoped));
  }
  return capability;
}

// ---- C++ emission ----

// A C++ string literal; spelled with its length only when it holds a NUL byte.
std::string cpp_string(std::string_view text) {
  const bool has_nul = text.find('\0') != std::string_view::npos;
  std::string out = has_nul ? "std::string{\"" : "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
      // Octal escapes are exactly three digits, so the next character never joins them;
      // "?" is escaped to rule out trigraph-like sequences.
      char escape[5];
      escape[0] = '\\';
      escape[1] = static_cast<char>('0' + ((byte >> 6) & 7));
      escape[2] = static_cast<char>('0' + ((byte >> 3) & 7));
      escape[3] = static_cast<char>('0' + (byte & 7));
      escape[4] = 0;
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
  if (has_nul) {
    out += ", " + std::to_string(text.size()) + "}";
  }
  return out;
}

std::string cpp_json(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      std::string out = "nlohmann::json::object({";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        out += first ? "{" : ", {";
        first = false;
        out += cpp_string(key) + ", " + cpp_json(member) + "}";
      }
      return out + "})";
    }
    case json::value_t::array: {
      std::string out = "nlohmann::json::array({";
      for (std::size_t i = 0; i < value.size(); ++i) {
        out += (i == 0 ? "" : ", ") + cpp_json(value[i]);
      }
      return out + "})";
    }
    case json::value_t::string:
      return "nlohmann::json(" + cpp_string(value.get<std::string>()) + ")";
    case json::value_t::boolean:
      return value.get<bool>() ? "nlohmann::json(true)" : "nlohmann::json(false)";
    case json::value_t::number_integer:
      return "nlohmann::json(std::int64_t{" + value.dump() + "})";
    case json::value_t::number_unsigned:
      return "nlohmann::json(std::uint64_t{" + value.dump() + "u})";
    case json::value_t::number_float: {
      std::ostringstream text;
      text.precision(17);
      text << value.get<double>();
      return "nlohmann::json(" + text.str() + ")";
    }
    default:
      return "nlohmann::json()";
  }
}

std::string cpp_strings(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ", ") + cpp_string(items[i]);
  }
  return out + "}";
}

std::string cpp_json_list(const std::vector<json>& items) {
  std::string out = "std::vector<nlohmann::json>{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ", ") + cpp_json(items[i]);
  }
  return out + "}";
}

std::string cpp_set(const PermissionSet& set) {
  return "dremin::PermissionSet{" + cpp_string(set.identifier) + ", " +
         cpp_string(set.description) + ", " + cpp_strings(set.members) + "}";
}

std::string cpp_entry(const GrantEntry& entry) {
  std::string out = "dremin::GrantEntry{";
  out += entry.context == ExecutionContext::Local ? "dremin::ExecutionContext::Local, "
                                                  : "dremin::ExecutionContext::Remote, ";
  out += cpp_strings(entry.remote_urls) + ", " + cpp_strings(entry.windows) + ", " +
         cpp_strings(entry.webviews) + ", ";
  out += entry.scope_id ? "std::size_t{" + std::to_string(*entry.scope_id) + "}"
                        : std::string{"std::nullopt"};
  return out + "}";
}

std::string cpp_scope(const Scope& scope) {
  return "dremin::Scope{" + cpp_json_list(scope.allow) + ", " + cpp_json_list(scope.deny) + "}";
}

void emit_command_map(std::ostringstream& out, std::string_view member,
                      const std::map<std::string, std::vector<GrantEntry>>& commands) {
  for (const auto& [key, entries] : commands) {
    out << "  grants." << member << ".emplace(" << cpp_string(key)
        << ", std::vector<dremin::GrantEntry>{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << (i == 0 ? "" : ", ") << cpp_entry(entries[i]);
    }
    out << "});\n";
  }
}

}  // namespace

std::string command_key(std::string_view namespace_key, std::string_view command) {
  std::string_view short_name = namespace_key;
  if (short_name.starts_with(kCorePrefix)) {
    short_name.remove_prefix(kCorePrefix.size());
  }
  std::string key = "plugin:";
  key += short_name;
  key += '|';
  key += command;
  return key;
}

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
  if (!document.contains("namespace") || !document["namespace"].is_string() ||
      !valid_name(document["namespace"].get<std::string>(), true)) {
    return invalid("`namespace` must be a name such as \"core:window\"");
  }
  PermissionNamespace ns;
  ns.key = document["namespace"].get<std::string>();
  const std::string what = "namespace " + ticked(ns.key);

  auto commands = string_list(document, "commands", what);
  if (!commands) return invalid(commands.error().message);
  for (const std::string& command : *commands) {
    if (!valid_name(command, false)) {
      return invalid("invalid command name " + ticked(command));
    }
    for (const bool allow : {true, false}) {
      Permission permission;
      permission.identifier = (allow ? "allow-" : "deny-") + dashed(command);
      (allow ? permission.allowCommands : permission.denyCommands).push_back(command);
      const std::string identifier = permission.identifier;
      if (!ns.permissions.emplace(identifier, std::move(permission)).second) {
        return invalid("command " + ticked(command) + " is listed twice");
      }
    }
  }
  if (document.contains("permissions")) {
    if (!document["permissions"].is_array()) {
      return invalid("`permissions` must be a list");
    }
    for (const json& entry : document["permissions"]) {
      auto permission = parse_extra_permission(entry);
      if (!permission) return invalid(permission.error().message);
      const std::string identifier = permission->identifier;
      if (!ns.permissions.emplace(identifier, std::move(*permission)).second) {
        return invalid("permission " + ticked(identifier) + " is defined twice");
      }
    }
  }
  if (document.contains("sets")) {
    if (!document["sets"].is_object()) {
      return invalid("`sets` must be an object");
    }
    for (const auto& [name, entry] : document["sets"].items()) {
      if (!valid_name(name, false) || name == "default" || ns.permissions.contains(name)) {
        return invalid("invalid or clashing permission set name " + ticked(name));
      }
      auto set = parse_set(name, entry, "set " + ticked(name));
      if (!set) return invalid(set.error().message);
      ns.permissionSets.emplace(name, std::move(*set));
    }
  }
  if (!document.contains("default") || !document["default"].is_array()) {
    return invalid("`default` must be the list of the default set's members");
  }
  auto members = string_list(document, "default", what);
  if (!members) return invalid(members.error().message);
  ns.defaultSet =
      PermissionSet{.identifier = "default", .description = {}, .members = std::move(*members)};
  return ns;
}

Result<std::vector<PermissionNamespace>> check_definitions(
    std::vector<PermissionNamespace> namespaces) {
  std::set<std::string_view> keys;
  for (const PermissionNamespace& ns : namespaces) {
    if (!keys.insert(ns.key).second) {
      return Error{"permission namespace " + ticked(ns.key) + " is defined twice"};
    }
  }
  // Every set must expand: its members exist and it does not contain itself.
  for (const PermissionNamespace& ns : namespaces) {
    std::vector<const PermissionSet*> sets{&ns.defaultSet};
    for (const auto& [name, set] : ns.permissionSets) {
      sets.push_back(&set);
    }
    for (const PermissionSet* set : sets) {
      std::vector<std::string> stack;
      std::vector<Leaf> leaves;
      const std::string identifier = ns.key + ":" + set->identifier;
      if (auto expanded =
              expand(namespaces, identifier, "permission set " + ticked(identifier), stack, leaves);
          !expanded) {
        return expanded.error();
      }
    }
  }
  return namespaces;
}

// One JSON document from `file`; `not_json` says what a file that is not JSON is.
Result<json> read_json_file(const std::filesystem::path& file, std::string_view not_json) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(file.string(), "cannot be read");
  }
  json document = json::parse(in, nullptr, false);
  if (document.is_discarded()) {
    return fail(file.string(), std::string{not_json});
  }
  return document;
}

Result<std::vector<PermissionNamespace>> load_definitions(
    const std::vector<std::filesystem::path>& files) {
  std::vector<PermissionNamespace> namespaces;
  for (const std::filesystem::path& file : files) {
    auto document = read_json_file(file, "is not valid JSON");
    if (!document) return document.error();
    auto ns = parse_definition(*document, file.string());
    if (!ns) return ns.error();
    namespaces.push_back(std::move(*ns));
  }
  return check_definitions(std::move(namespaces));
}

Result<std::vector<CapabilitySource>> load_capabilities(
    const std::vector<std::filesystem::path>& files) {
  std::vector<CapabilitySource> sources;
  for (const std::filesystem::path& file : files) {
    auto document = read_json_file(file, "malformed capability: not valid JSON");
    if (!document) return document.error();
    sources.push_back({file.string(), std::move(*document)});
  }
  return sources;
}

Result<ResolvedGrants> resolve(const std::vector<PermissionNamespace>& namespaces,
                               const std::vector<CapabilitySource>& capabilities,
                               std::string_view platform) {
  ResolvedGrants grants;
  for (const CapabilitySource& source : capabilities) {
    std::vector<const json*> documents;
    if (source.document.is_array()) {
      for (const json& item : source.document) {
        documents.push_back(&item);
      }
    } else {
      documents.push_back(&source.document);
    }
    std::set<std::string> identifiers;
    for (const json* document : documents) {
      auto capability = parse_capability(*document, source.name);
      if (!capability) return capability.error();
      const std::string identifier = (*document)["identifier"].get<std::string>();
      if (!identifiers.insert(identifier).second) {
        return fail(source.name,
                    "malformed capability: identifier " + ticked(identifier) + " is used twice");
      }
      // Every identifier is checked, even when the capability does not apply here, so that a
      // typo fails every build.
      struct Reached {
        std::vector<Leaf> leaves;
        const Capability::Entry* entry;
      };
      std::vector<Reached> reached;
      for (const Capability::Entry& entry : capability->permissions) {
        std::vector<std::string> stack;
        Reached item{{}, &entry};
        if (auto expanded = expand(namespaces, entry.identifier, source.name, stack, item.leaves);
            !expanded) {
          return expanded.error();
        }
        reached.push_back(std::move(item));
      }
      if (!applies_to(capability->platforms, platform)) {
        continue;
      }

      // One grant entry per command key and execution context of this capability; command
      // scopes given in the capability are gathered into that entry's scope.
      std::map<std::string, Scope> allowed;
      std::map<std::string, Scope> denied;
      std::set<std::string> scoped_keys;
      for (const Reached& item : reached) {
        const bool has_scope = item.entry->allow || item.entry->deny;
        for (const Leaf& leaf : item.leaves) {
          const Permission& permission = *leaf.permission;
          if (!applies_to(permission.platforms, platform)) {
            continue;
          }
          const bool names_commands =
              !permission.allowCommands.empty() || !permission.denyCommands.empty();
          if (!names_commands) {
            // A scope-only permission widens or narrows its namespace's global scope.
            std::string_view short_name = leaf.ns->key;
            if (short_name.starts_with(kCorePrefix)) short_name.remove_prefix(kCorePrefix.size());
            Scope& global = grants.global_scopes[std::string{short_name}];
            append_unique(global.allow, permission.scopeAllow.value_or(std::vector<json>{}));
            append_unique(global.deny, permission.scopeDeny.value_or(std::vector<json>{}));
            if (has_scope) {
              append_unique(global.allow, item.entry->allow.value_or(std::vector<json>{}));
              append_unique(global.deny, item.entry->deny.value_or(std::vector<json>{}));
            }
            continue;
          }
          for (const auto& [commands, into] : {std::pair{&permission.allowCommands, &allowed},
                                               std::pair{&permission.denyCommands, &denied}}) {
            for (const std::string& command : *commands) {
              const std::string key = command_key(leaf.ns->key, command);
              Scope& scope = (*into)[key];
              append_unique(scope.allow, permission.scopeAllow.value_or(std::vector<json>{}));
              append_unique(scope.deny, permission.scopeDeny.value_or(std::vector<json>{}));
              if (has_scope) {
                append_unique(scope.allow, item.entry->allow.value_or(std::vector<json>{}));
                append_unique(scope.deny, item.entry->deny.value_or(std::vector<json>{}));
              }
              if (!scope.allow.empty() || !scope.deny.empty()) {
                scoped_keys.insert(key);
              }
            }
          }
        }
      }

      const auto add_entries = [&](std::map<std::string, std::vector<GrantEntry>>& into,
                                   std::map<std::string, Scope>& keys) {
        for (auto& [key, scope] : keys) {
          std::optional<std::size_t> scope_id;
          if (scoped_keys.contains(key) && (!scope.allow.empty() || !scope.deny.empty())) {
            scope_id = grants.command_scopes.size();
            grants.command_scopes.push_back(std::move(scope));
          }
          if (capability->local) {
            into[key].push_back(GrantEntry{
                ExecutionContext::Local, {}, capability->windows, capability->webviews, scope_id});
          }
          if (!capability->remote_urls.empty()) {
            into[key].push_back(GrantEntry{ExecutionContext::Remote, capability->remote_urls,
                                           capability->windows, capability->webviews, scope_id});
          }
        }
      };
      add_entries(grants.allowed_commands, allowed);
      add_entries(grants.denied_commands, denied);
    }
  }
  return grants;
}

std::size_t permission_count(const std::vector<PermissionNamespace>& namespaces) {
  std::size_t count = 0;
  for (const PermissionNamespace& ns : namespaces) {
    count += ns.permissions.size();
  }
  return count;
}

std::string emit_cpp(const PagePermissions& permissions, std::string_view cpp_namespace,
                     std::string_view generated_from) {
  std::ostringstream out;
  out << "// Generated by dremin-permission-resolver from " << generated_from << ". Do not edit.\n"
      << "#include <cstddef>\n#include <cstdint>\n#include <optional>\n#include <string>\n"
      << "#include <vector>\n\n#include \"dremin/acl.hpp\"\n\n"
      << "namespace " << cpp_namespace << " {\n\n"
      << "dremin::PagePermissions make_page_permissions();\n\n"
      << "namespace {\n\n"
      << "dremin::Permission command_permission(std::string identifier, bool allow, std::string "
         "command) {\n"
      << "  dremin::Permission permission;\n"
      << "  permission.identifier = std::move(identifier);\n"
      << "  (allow ? permission.allowCommands : "
         "permission.denyCommands).push_back(std::move(command));\n"
      << "  return permission;\n}\n\n";

  for (std::size_t i = 0; i < permissions.namespaces.size(); ++i) {
    const PermissionNamespace& ns = permissions.namespaces[i];
    out << "// " << ns.key << ": " << ns.permissions.size() << " permissions\n"
        << "dremin::PermissionNamespace namespace_" << i << "() {\n"
        << "  dremin::PermissionNamespace ns;\n"
        << "  ns.key = " << cpp_string(ns.key) << ";\n"
        << "  ns.defaultSet = " << cpp_set(ns.defaultSet) << ";\n";
    for (const auto& [name, permission] : ns.permissions) {
      const bool simple = !permission.description && !permission.scopeAllow &&
                          !permission.scopeDeny && !permission.platforms && !permission.version &&
                          permission.allowCommands.size() + permission.denyCommands.size() == 1;
      if (simple) {
        const bool allow = permission.allowCommands.size() == 1;
        out << "  ns.permissions.emplace(" << cpp_string(name) << ", command_permission("
            << cpp_string(permission.identifier) << ", " << (allow ? "true" : "false") << ", "
            << cpp_string(allow ? permission.allowCommands[0] : permission.denyCommands[0])
            << "));\n";
        continue;
      }
      out << "  {\n    dremin::Permission permission;\n"
          << "    permission.identifier = " << cpp_string(permission.identifier) << ";\n"
          << "    permission.allowCommands = " << cpp_strings(permission.allowCommands) << ";\n"
          << "    permission.denyCommands = " << cpp_strings(permission.denyCommands) << ";\n";
      if (permission.description) {
        out << "    permission.description = " << cpp_string(*permission.description) << ";\n";
      }
      if (permission.scopeAllow) {
        out << "    permission.scopeAllow = " << cpp_json_list(*permission.scopeAllow) << ";\n";
      }
      if (permission.scopeDeny) {
        out << "    permission.scopeDeny = " << cpp_json_list(*permission.scopeDeny) << ";\n";
      }
      if (permission.platforms) {
        out << "    permission.platforms = std::vector<std::string>"
            << cpp_strings(*permission.platforms) << ";\n";
      }
      if (permission.version) {
        out << "    permission.version = " << *permission.version << "u;\n";
      }
      out << "    ns.permissions.emplace(" << cpp_string(name)
          << ", std::move(permission));\n  }\n";
    }
    for (const auto& [name, set] : ns.permissionSets) {
      out << "  ns.permissionSets.emplace(" << cpp_string(name) << ", " << cpp_set(set) << ");\n";
    }
    out << "  return ns;\n}\n\n";
  }

  const ResolvedGrants& grants = permissions.grants;
  out << "// " << grants.allowed_commands.size() << " allowed command keys\n"
      << "dremin::ResolvedGrants resolved_grants() {\n  dremin::ResolvedGrants grants;\n";
  emit_command_map(out, "allowed_commands", grants.allowed_commands);
  emit_command_map(out, "denied_commands", grants.denied_commands);
  for (const Scope& scope : grants.command_scopes) {
    out << "  grants.command_scopes.push_back(" << cpp_scope(scope) << ");\n";
  }
  for (const auto& [name, scope] : grants.global_scopes) {
    out << "  grants.global_scopes.emplace(" << cpp_string(name) << ", " << cpp_scope(scope)
        << ");\n";
  }
  out << "  return grants;\n}\n\n}  // namespace\n\n"
      << "dremin::PagePermissions make_page_permissions() {\n"
      << "  dremin::PagePermissions permissions;\n";
  for (std::size_t i = 0; i < permissions.namespaces.size(); ++i) {
    out << "  permissions.namespaces.push_back(namespace_" << i << "());\n";
  }
  out << "  permissions.grants = resolved_grants();\n"
      << "  permissions.app_commands_need_grants = "
      << (permissions.app_commands_need_grants ? "true" : "false") << ";\n"
      << "  return permissions;\n}\n\n}  // namespace " << cpp_namespace << "\n";
  return out.str();
}

}  // namespace dremin::permissions
