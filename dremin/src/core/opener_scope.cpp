#include "core/opener_scope.hpp"

#include <algorithm>
#include <vector>

namespace dremin::opener {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lower-cases the scheme when `url` starts with one (ALPHA *(ALPHA / DIGIT / "+" / "-" / "."),
// then ":"); leaves any other text as it is, so it simply fails to match a scheme pattern.
std::string normalise_scheme(std::string_view url) {
  std::string text{url};
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !is_alpha(text[0])) {
    return text;
  }
  const bool scheme =
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      });
  if (scheme) {
    std::transform(
        text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), text.begin(),
        [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  return text;
}

bool program_condition_holds(const nlohmann::json& entry,
                             const std::optional<std::string>& program) {
  const auto app = entry.find("app");
  if (app == entry.end() || app->is_null() || (app->is_boolean() && !app->get<bool>())) {
    return !program.has_value();
  }
  if (app->is_boolean()) {
    return true;
  }
  if (app->is_string()) {
    return program.has_value() && *program == app->get_ref<const std::string&>();
  }
  return false;  // an unreadable condition never matches
}

// `member` is "url" or "path": which kind of entry applies.
bool entry_matches(const nlohmann::json& entry, std::string_view member, std::string_view text,
                   const std::optional<std::string>& program) {
  if (!entry.is_object()) {
    return false;
  }
  const auto pattern = entry.find(member);
  if (pattern == entry.end() || !pattern->is_string()) {
    return false;
  }
  return glob_match(pattern->get_ref<const std::string&>(), text) &&
         program_condition_holds(entry, program);
}

// Deny entries first, then allow entries, of the global scope and the command's own.
bool scope_allows(const Scope& global, const std::optional<PermissionGrant>& command,
                  std::string_view member, std::string_view text,
                  const std::optional<std::string>& program) {
  const auto matches = [&](const std::vector<nlohmann::json>& entries) {
    return std::ranges::any_of(entries, [&](const nlohmann::json& entry) {
      return entry_matches(entry, member, text, program);
    });
  };
  if (matches(global.deny) || (command && matches(command->deny))) {
    return false;
  }
  return matches(global.allow) || (command && matches(command->allow));
}

std::string refusal(std::string_view what, std::string_view text,
                    const std::optional<std::string>& program) {
  std::string message = "Not allowed to open ";
  message += what;
  message += ' ';
  message += text;
  if (program) {
    message += " with ";
    message += *program;
  }
  return message;
}

}  // namespace

std::string url_refusal(std::string_view url, const std::optional<std::string>& program) {
  return refusal("url", url, program);
}

Result<std::string> check_url_scope(const Scope& global,
                                    const std::optional<PermissionGrant>& command,
                                    std::string_view url,
                                    const std::optional<std::string>& program) {
  const bool has_control = std::ranges::any_of(url, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  // The handler gets the address as an argument of its command line: one starting with "-"
  // would be read as an option (`--new-window=...`, `--help`), whatever the scope says.
  if (has_control || url.starts_with('-')) {
    return Error{url_refusal(url, program)};
  }
  std::string address = normalise_scheme(url);
  if (!scope_allows(global, command, "url", address, program)) {
    return Error{url_refusal(url, program)};
  }
  return address;
}

Result<std::string> check_path_scope(const Scope& global,
                                     const std::optional<PermissionGrant>& command,
                                     std::string_view path,
                                     const std::optional<std::string>& program) {
  if (!scope_allows(global, command, "path", path, program)) {
    return Error{refusal("path", path, program)};
  }
  return std::string{path};
}

}  // namespace dremin::opener
