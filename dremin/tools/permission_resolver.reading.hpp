// What reading the definition and capability documents shares: error texts that name their
// source, the name rules, and readers of optional fields that check what they read.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/result.hpp"

namespace dremin::permissions {

// "<source>: <message>".
Error fail(std::string_view source, std::string_view message);

// A name between backticks, as error messages quote it.
std::string ticked(std::string_view name);

// Namespaces, permission names and command names: lower case, digits, "_" and "-"; a
// namespace may have ":"-separated parts.
bool valid_name(std::string_view name, bool allow_colon);

// Reads an optional list of strings; an error names `what`.
Result<std::vector<std::string>> string_list(const nlohmann::json& object, std::string_view key,
                                             std::string_view what);

// Refuses a field of `object` that is not among `known`; an error names `what`.
Status check_keys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                  std::string_view what);

// One JSON document from `file`; `not_json` says what a file that is not JSON is.
Result<nlohmann::json> read_json_file(const std::filesystem::path& file, std::string_view not_json);

}  // namespace dremin::permissions
