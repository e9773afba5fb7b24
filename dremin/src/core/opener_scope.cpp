#include "core/opener_scope.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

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

// Code points a handler or the user could read differently from the address as written:
// controls, line and paragraph separators, spaces other than U+0020, invisible format
// characters (joiners, marks of direction, the byte order mark, tags). None belongs in a URL.
bool is_hidden_code_point(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || c == 0x61c || c == 0x1680 ||
         c == 0x180e || (c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) ||
         (c >= 0x205f && c <= 0x206f) || c == 0x3000 || c == 0xfeff ||
         (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xe0000 && c <= 0xe007f);
}

// The length of the UTF-8 sequence that a valid lead byte begins, and the code point's bits
// that the lead byte carries.
struct Lead {
  std::size_t length;
  std::uint32_t bits;
};

Lead read_lead(unsigned char lead) {
  if (lead < 0x80) return {1, lead};
  if (lead < 0xe0) return {2, lead & 0x1fU};
  if (lead < 0xf0) return {3, lead & 0x0fU};
  return {4, lead & 0x07U};
}

// Whether `url` is valid UTF-8 free of hidden code points.
bool plainly_written(std::string_view url) {
  if (!text::is_valid_utf8(url)) {
    return false;
  }
  for (std::size_t i = 0; i < url.size();) {
    const auto [length, lead_bits] = read_lead(static_cast<unsigned char>(url[i]));
    std::uint32_t c = lead_bits;
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6U) | (static_cast<unsigned char>(url[i + k]) & 0x3fU);
    }
    if (is_hidden_code_point(c)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Whether a mailto: address (scheme already lower-cased) asks the mail program to attach a
// file: some take "attach=" or "attachment=" as the path of a local file to send.
bool mailto_with_attachment(std::string_view address) {
  if (!address.starts_with("mailto:")) {
    return false;
  }
  const auto query = address.find('?');
  if (query == std::string_view::npos) {
    return false;
  }
  std::string_view rest = address.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    std::string name = text::percent_decode(field.substr(0, field.find('=')));
    std::ranges::transform(name, name.begin(), [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (name.starts_with("attach")) {
      return true;
    }
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
  }
  return false;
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
  // The handler gets the address as an argument of its command line: one starting with "-"
  // would be read as an option (`--new-window=...`, `--help`), whatever the scope says.
  if (!plainly_written(url) || url.starts_with('-')) {
    return Error{url_refusal(url, program)};
  }
  std::string address = normalise_scheme(url);
  if (mailto_with_attachment(address) || !scope_allows(global, command, "url", address, program)) {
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
