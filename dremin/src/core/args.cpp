/*
 * Looks up the arguments of IPC commands in a payload, which holds either JSON or raw bytes, and
 * words the errors for arguments that are missing or of the wrong type. extract_arg is the basic
 * lookup and the source of the bytes-payload and missing-key errors that the other extractors
 * return. The string overloads search the JSON themselves and turn to extract_arg only once that
 * search has failed. No state is kept between calls.
 */
#include "dremin/args.hpp"

#include <string>
#include <utility>
#include <variant>

namespace dremin {
namespace {

std::string between_backticks(std::string_view kind, std::string_view value) {
  std::string text{kind};
  text += " `";
  text += value;
  text += '`';
  return text;
}

}  // namespace

// Scalars are shown with their value and containers by kind alone, so 42 gives "integer `42`"
// while an array of any length gives "sequence".
std::string json_value_kind(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return between_backticks("boolean", value.get<bool>() ? "true" : "false");
    case Type::number_unsigned:
    case Type::number_integer:
      return between_backticks("integer", value.dump());
    case Type::number_float:
      return between_backticks("floating point", value.dump());
    // dump() adds the quotes and escapes itself, so a string gets no backticks.
    case Type::string:
      return "string " + value.dump();
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "unit value";
}

// For the number 5 and "a borrowed string" this gives "invalid type: integer `5`, expected a
// borrowed string".
std::string invalid_type_message(const nlohmann::json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += json_value_kind(value);
  text += ", expected ";
  text += expected;
  return text;
}

std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view inner) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += inner;
  return text;
}

Result<nlohmann::json> extract_arg(std::string_view command, std::string_view key,
                                   const Payload& payload) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    return Error{"command " + std::string{command} + " expected a value for key " +
                 std::string{key} + " but the IPC call used a bytes payload"};
  }
  const auto& json = std::get<nlohmann::json>(payload);
  // JSON that is not an object, such as an array or null, has no keys and ends in the missing-key
  // error.
  if (json.is_object()) {
    // Member names are compared byte for byte: a key in another letter case is missing.
    if (auto member = json.find(key); member != json.end()) {
      // A member that is present but null counts as found; callers decide what null means.
      return *member;
    }
  }
  return Error{"command " + std::string{command} + " missing required key " + std::string{key}};
}

Result<std::optional<nlohmann::json>> extract_optional_arg(std::string_view command,
                                                           std::string_view key,
                                                           const Payload& payload) {
  auto value = extract_arg(command, key, payload);
  if (value.ok()) {
    // An explicit null reads the same as an absent key: success with an empty optional.
    if (value->is_null()) {
      return std::optional<nlohmann::json>{};
    }
    return std::optional<nlohmann::json>{std::move(value).value()};
  }
  // extract_arg fails for two reasons: a bytes payload stays an error here, while a missing key
  // just means the argument was not given.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    return value.error();
  }
  return std::optional<nlohmann::json>{};
}

Result<std::string> extract_string_arg(std::string_view command, std::string_view key,
                                       const Payload& payload,
                                       const std::optional<PermissionGrant>& /*grant*/) {
  // Looked up in place: the argument may be large, and only its text is copied out.
  if (const auto* json = std::get_if<nlohmann::json>(&payload);
      json != nullptr && json->is_object()) {
    if (const auto member = json->find(key); member != json->end()) {
      // Null is refused here too, unlike in extract_optional_arg.
      if (!member->is_string()) {
        return Error{invalid_type_message(*member, "a borrowed string")};
      }
      return member->get_ref<const std::string&>();
    }
  }
  // Reached only when the payload is no object or lacks the key, so extract_arg is bound to fail
  // and error() has something to return. Keep that true when adding a path to this line.
  return extract_arg(command, key, payload).error();
}

// Only the text is moved out of `payload`, in place, which the check does not see through the
// variant and the JSON object.
Result<std::string> extract_string_arg(
    std::string_view command, std::string_view key,
    // NOLINTNEXTLINE(cppcoreguidelines-rvalue-reference-param-not-moved)
    Payload&& payload, const std::optional<PermissionGrant>& /*grant*/) {
  if (auto* json = std::get_if<nlohmann::json>(&payload); json != nullptr && json->is_object()) {
    if (const auto member = json->find(key); member != json->end() && member->is_string()) {
      // The key stays in the payload with a moved-from string, so extract each key only once this
      // way.
      return std::move(member->get_ref<std::string&>());
    }
  }
  // Nothing has been moved on this path, so the const overload still sees the whole payload when
  // it words the error.
  return extract_string_arg(command, key, std::as_const(payload));
}

}  // namespace dremin
