// Shared by the readers of definitions and capabilities.
#include "permission_resolver.reading.hpp"

#include <algorithm>
#include <fstream>

namespace dremin::permissions {

using nlohmann::json;

// Builds error texts and checks JSON fields for the document readers. File errors get their source
// prefix here, while the field readers return a bare message naming the field and its owner, so
// their callers must add the file name.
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

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool valid_name(std::string_view name, bool allow_colon) {
  // The empty test must come first, since front() and back() need at least one character. With
  // colons allowed "core:window" passes, but ":core" and "core:" do not.
  if (name.empty() || name.front() == ':' || name.back() == ':') {
    return false;
  }
  return std::ranges::all_of(name,
                             [&](char c) { return is_name_char(c) || (allow_colon && c == ':'); });
}

Result<std::vector<std::string>> string_list(const json& object, std::string_view key,
                                             std::string_view what) {
  std::vector<std::string> items;
  // An absent key gives the same empty list as "[]", so a caller that must tell them apart has to
  // test for the key itself.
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

Status check_keys(const json& object, std::initializer_list<std::string_view> known,
                  std::string_view what) {
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(known, key) == known.end()) {
      return Error{"unknown field " + ticked(key) + " in " + std::string{what}};
    }
  }
  return Done{};
}

Result<json> read_json_file(const std::filesystem::path& file, std::string_view not_json) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return fail(file.string(), "cannot be read");
  }
  // Passing false turns parse exceptions off; malformed text, or an empty file, then yields a
  // discarded value, which the next test turns into an error.
  json document = json::parse(in, nullptr, false);
  if (document.is_discarded()) {
    return fail(file.string(), std::string{not_json});
  }
  return document;
}

}  // namespace dremin::permissions
