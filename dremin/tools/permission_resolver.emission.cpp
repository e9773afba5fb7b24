// Emission: the resolved permissions as C++ source that rebuilds them at start-up.
#include <sstream>

#include "permission_resolver.hpp"

namespace dremin::permissions {

using nlohmann::json;

namespace {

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
      out += '\\';
      out += static_cast<char>('0' + ((byte >> 6) & 7));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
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

// One permission, as one call when it is a single command with nothing else, in full otherwise.
void emit_permission(std::ostringstream& out, const std::string& name,
                     const Permission& permission) {
  const bool simple = !permission.description && !permission.scopeAllow && !permission.scopeDeny &&
                      !permission.platforms && !permission.version &&
                      permission.allowCommands.size() + permission.denyCommands.size() == 1;
  if (simple) {
    const bool allow = permission.allowCommands.size() == 1;
    out << "  ns.permissions.emplace(" << cpp_string(name) << ", command_permission("
        << cpp_string(permission.identifier) << ", " << (allow ? "true" : "false") << ", "
        << cpp_string(allow ? permission.allowCommands[0] : permission.denyCommands[0]) << "));\n";
    return;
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
  out << "    ns.permissions.emplace(" << cpp_string(name) << ", std::move(permission));\n  }\n";
}

// One namespace as a function that builds it.
void emit_namespace(std::ostringstream& out, std::size_t index, const PermissionNamespace& ns) {
  out << "// " << ns.key << ": " << ns.permissions.size() << " permissions\n"
      << "dremin::PermissionNamespace namespace_" << index << "() {\n"
      << "  dremin::PermissionNamespace ns;\n"
      << "  ns.key = " << cpp_string(ns.key) << ";\n"
      << "  ns.defaultSet = " << cpp_set(ns.defaultSet) << ";\n";
  for (const auto& [name, permission] : ns.permissions) emit_permission(out, name, permission);
  for (const auto& [name, set] : ns.permissionSets) {
    out << "  ns.permissionSets.emplace(" << cpp_string(name) << ", " << cpp_set(set) << ");\n";
  }
  out << "  return ns;\n}\n\n";
}

}  // namespace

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
    emit_namespace(out, i, permissions.namespaces[i]);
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
