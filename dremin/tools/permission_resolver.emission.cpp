// Emission: the resolved permissions as C++ source of constant tables (no code runs at start).
#include <map>
#include <sstream>

#include "dremin/command_key.hpp"
#include "permission_resolver.hpp"

namespace dremin::permissions {

using nlohmann::json;

namespace {

// A C++ string literal. Written with the "sv" suffix it keeps any NUL byte it holds.
std::string cpp_string(std::string_view text) {
  std::string out = "\"";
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
  return out;
}

// The emitted arrays: each distinct list of texts once, named kTexts<n>; an empty list is an
// empty span, since C++ has no empty arrays.
class TextLists {
 public:
  std::string name(const std::vector<std::string>& texts) {
    if (texts.empty()) return "{}";
    const auto [found, added] = names_.try_emplace(texts, "kTexts" + std::to_string(names_.size()));
    if (added) {
      out_ << "constexpr std::string_view " << found->second << "[] = {";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        out_ << (i == 0 ? "" : ", ") << cpp_string(texts[i]) << "sv";
      }
      out_ << "};\n";
    }
    return found->second;
  }

  // A list of JSON values, as their texts.
  std::string json_name(const std::vector<json>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const json& value : values) texts.push_back(value.dump());
    return name(texts);
  }

  [[nodiscard]] std::string text() const { return out_.str(); }

 private:
  std::map<std::vector<std::string>, std::string> names_;
  std::ostringstream out_;
};

std::string cpp_record(TextLists& lists, const GrantEntry& entry) {
  std::string out = entry.context == ExecutionContext::Local ? "{ExecutionContext::Local, "
                                                             : "{ExecutionContext::Remote, ";
  out += lists.name(entry.remote_urls) + ", " + lists.name(entry.windows) + ", " +
         lists.name(entry.webviews) + ", ";
  out += entry.scope_id ? "std::size_t{" + std::to_string(*entry.scope_id) + "}"
                        : std::string{"std::nullopt"};
  return out + "}";
}

std::string cpp_scope(TextLists& lists, const Scope& scope) {
  return "{" + lists.json_name(scope.allow) + ", " + lists.json_name(scope.deny) + "}";
}

// The grants of every command key (sorted, as the map keeps them), each distinct list of
// records once. Returns the table's name, or "{}" when it is empty.
std::string emit_command_table(std::ostringstream& records, TextLists& lists,
                               std::map<std::string, std::string>& record_lists,
                               std::ostringstream& tables, std::string_view name,
                               const std::map<std::string, std::vector<GrantEntry>>& commands) {
  if (commands.empty()) return "{}";
  std::ostringstream table;
  table << "constexpr dremin::CommandGrants " << name << "[] = {\n";
  for (const auto& [key, entries] : commands) {
    std::string list = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      list += (i == 0 ? "" : ", ") + cpp_record(lists, entries[i]);
    }
    list += "}";
    std::string list_name = "{}";
    if (!entries.empty()) {
      const auto [found, added] =
          record_lists.try_emplace(list, "kGrants" + std::to_string(record_lists.size()));
      if (added) {
        records << "constexpr dremin::GrantRecord " << found->second << "[] = " << list << ";\n";
      }
      list_name = found->second;
    }
    table << "    {" << cpp_string(key) << "sv, " << list_name << "},\n";
  }
  table << "};\n"
        << "static_assert(std::ranges::is_sorted(" << name
        << ", {}, &dremin::CommandGrants::command));\n";
  tables << table.str();
  return std::string{name};
}

}  // namespace

std::string emit_cpp(const PagePermissions& permissions, std::string_view cpp_namespace,
                     std::string_view generated_from) {
  TextLists lists;
  std::ostringstream records;
  std::ostringstream tables;
  std::map<std::string, std::string> record_lists;
  const ResolvedGrants& grants = permissions.grants;

  tables << "// " << grants.allowed_commands.size() << " allowed command keys\n";
  const std::string allowed =
      emit_command_table(records, lists, record_lists, tables, "kAllowed", grants.allowed_commands);
  const std::string denied =
      emit_command_table(records, lists, record_lists, tables, "kDenied", grants.denied_commands);
  std::string command_scopes = "{}";
  if (!grants.command_scopes.empty()) {
    command_scopes = "kCommandScopes";
    tables << "constexpr dremin::ScopeRecord kCommandScopes[] = {\n";
    for (const Scope& scope : grants.command_scopes) {
      tables << "    " << cpp_scope(lists, scope) << ",\n";
    }
    tables << "};\n";
  }
  std::string global_scopes = "{}";
  if (!grants.global_scopes.empty()) {
    global_scopes = "kGlobalScopes";
    tables << "constexpr dremin::NamedScope kGlobalScopes[] = {\n";
    for (const auto& [name, scope] : grants.global_scopes) {
      tables << "    {" << cpp_string(name) << "sv, " << cpp_scope(lists, scope) << "},\n";
    }
    tables << "};\n"
           << "static_assert(std::ranges::is_sorted(kGlobalScopes, {}, "
              "&dremin::NamedScope::name));\n";
  }
  std::string namespaces = "{}";
  if (!permissions.namespaces.empty()) {
    namespaces = "kNamespaces";
    std::ostringstream sorted;  // the names of each namespace, for binary search
    tables << "constexpr dremin::NamespaceRecord kNamespaces[] = {\n";
    for (const PermissionNamespace& ns : permissions.namespaces) {
      std::vector<std::string> names;
      names.reserve(ns.permissions.size());
      for (const auto& entry : ns.permissions) {
        if (command_key::is_allow_permission(entry.first)) names.push_back(entry.first);
      }
      const std::string list = lists.name(names);
      tables << "    {" << cpp_string(ns.key) << "sv, " << list << "},  // " << names.size()
             << " commands\n";
      if (!names.empty()) sorted << "static_assert(std::ranges::is_sorted(" << list << "));\n";
    }
    tables << "};\n" << sorted.str();
  }

  std::ostringstream out;
  out << "// Generated by dremin-permission-resolver from " << generated_from << ". Do not edit.\n"
      << "// The page permissions as constant tables, sorted for binary search.\n"
      << "#include <algorithm>\n#include <cstddef>\n#include <optional>\n#include <string_view>\n\n"
      << "#include \"dremin/permission_tables.hpp\"\n\n"
      << "namespace " << cpp_namespace << " {\n\n"
      << "dremin::PermissionTables make_page_permissions();\n\n"
      << "namespace {\n\n"
      << "using namespace std::string_view_literals;\n"
      << "using dremin::ExecutionContext;\n\n"
      << lists.text() << records.str() << tables.str() << "\n"
      << "constexpr dremin::PermissionTables kTables{" << allowed << ", " << denied << ", "
      << command_scopes << ", " << global_scopes << ", " << namespaces << ", "
      << (permissions.app_commands_need_grants ? "true" : "false") << "};\n\n"
      << "}  // namespace\n\n"
      << "dremin::PermissionTables make_page_permissions() { return kTables; }\n\n"
      << "}  // namespace " << cpp_namespace << "\n";
  return out.str();
}

}  // namespace dremin::permissions
