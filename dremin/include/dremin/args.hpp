// Extraction of named arguments from a call's payload, with the shell's error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dremin/bridge.hpp"
#include "dremin/result.hpp"

namespace dremin {

// The argument `key` of `command` as text. The error is the inner message (bytes payload,
// missing key or wrong type); wrap it with invalid_args_message for the page.
Result<std::string> extract_string_arg(std::string_view command, std::string_view key,
                                       const Payload& payload,
                                       const std::optional<PermissionGrant>& grant = {});
// The same, moving the text out of `payload` instead of copying it: for a handler that is done
// with the payload, and whose argument may be megabytes long.
Result<std::string> extract_string_arg(std::string_view command, std::string_view key,
                                       Payload&& payload,
                                       const std::optional<PermissionGrant>& grant = {});

// The argument `key` as a JSON value, absent when the object lacks it or is null; errors for
// a bytes payload only.
Result<std::optional<nlohmann::json>> extract_optional_arg(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload);

// The JSON value `key` of `command`, required.
Result<nlohmann::json> extract_arg(std::string_view command, std::string_view key,
                                   const Payload& payload);

// "invalid args `key` for command `command`: inner"
std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view inner);

// How a JSON value is named in a wrong-type message: "null", "boolean `true`", "integer `42`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string json_value_kind(const nlohmann::json& value);

// "invalid type: <kind>, expected <expected>"
std::string invalid_type_message(const nlohmann::json& value, std::string_view expected);

}  // namespace dremin
