#include "dremin/commands.hpp"

#include <optional>
#include <vector>

#include "dremin/args.hpp"

namespace dremin {
namespace commands_detail {
namespace {

using nlohmann::json;

// nlohmann-json's texts start with their id ("[json.exception.type_error.302] "), which tells a
// page nothing.
std::string plain_text(std::string_view what) {
  constexpr std::string_view kIdStart = "[json.exception.";
  if (what.starts_with(kIdStart)) {
    if (const auto end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  return std::string{what};
}

// What a wrong-type message expects in place of a value shaped like `shape`; empty when the
// default says nothing of the kind (a null).
std::string_view expected_kind(const json& shape) {
  switch (shape.type()) {
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    default:
      return {};
  }
}

bool same_kind(const json& value, const json& shape) {
  return (value.is_number() && shape.is_number()) || value.type() == shape.type();
}

std::string dotted(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& key : path) {
    if (!text.empty()) text += '.';
    text += key;
  }
  return text;
}

// The field that a refused argument object fails on: its path, the value the page gave (none
// when missing), the default's shape there and the converter's reason.
struct Refusal {
  std::string key;
  std::optional<json> value;
  json shape;
  std::string reason;
};

// Finds the failing field by converting the default value with one field at a time taken from
// the page's object: the converter's own errors do not say which field they are about.
class FieldProbe {
 public:
  FieldProbe(const json& shape, const std::function<void(const json&)>& decode)
      : shape_(shape), decode_(decode) {}

  std::optional<Refusal> find(const json& shape_at, const json& args_at,
                              std::vector<std::string>& path) const {
    for (const auto& field : shape_at.items()) {
      path.push_back(field.key());
      const auto member = args_at.find(field.key());
      const json* value = member == args_at.end() ? nullptr : &*member;
      if (auto reason = refusal(path, value)) {
        if (value != nullptr && value->is_object() && field.value().is_object()) {
          if (auto deeper = find(field.value(), *value, path)) return deeper;
        }
        Refusal found{dotted(path), value == nullptr ? std::nullopt : std::optional<json>{*value},
                      field.value(), std::move(*reason)};
        path.pop_back();
        return found;
      }
      path.pop_back();
    }
    return std::nullopt;
  }

 private:
  // The converter's reason for refusing the default with the field at `path` set to `value`
  // (left out when null), or nothing when it takes it.
  [[nodiscard]] std::optional<std::string> refusal(const std::vector<std::string>& path,
                                                   const json* value) const {
    json candidate = shape_;
    json* parent = &candidate;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      parent = &(*parent)[path[i]];
    }
    if (value != nullptr) {
      (*parent)[path.back()] = *value;
    } else {
      parent->erase(path.back());
    }
    try {
      decode_(candidate);
    } catch (const std::exception& error) {
      return plain_text(error.what());
    }
    return std::nullopt;
  }

  const json& shape_;
  const std::function<void(const json&)>& decode_;
};

}  // namespace

// The payload outlives every reading of it, and a copy would cost as much as the arguments.
const json& argument_object(const json& payload) {
  static const json kNoArguments = json::object();
  // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter)
  return payload.is_object() ? payload : kNoArguments;
}

Error bytes_refused(std::string_view command) {
  return Error{"command " + std::string{command} +
               " expected a JSON value but the IPC call used a bytes payload"};
}

Error refused_args(std::string_view command, const Payload& payload, const json& shape,
                   const std::function<void(const json&)>& decode) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    if (!shape.is_object() || shape.empty()) return bytes_refused(command);
    const std::string& key = shape.begin().key();
    return Error{
        invalid_args_message(key, command, extract_arg(command, key, payload).error().message)};
  }
  const json& args = argument_object(std::get<json>(payload));
  std::vector<std::string> path;
  std::optional<Refusal> refusal;
  if (shape.is_object()) {
    refusal = FieldProbe{shape, decode}.find(shape, args, path);
  }
  if (!refusal) {
    // No one field is to blame: the type's own from_json refuses the object as a whole, and
    // its exception answers the call as any handler's does.
    decode(args);
    return Error{"command " + std::string{command} + " refused its arguments"};
  }
  std::string inner;
  if (!refusal->value) {
    inner = extract_arg(command, refusal->key, json::object()).error().message;
  } else if (const std::string_view expected = expected_kind(refusal->shape);
             !expected.empty() && !same_kind(*refusal->value, refusal->shape)) {
    inner = invalid_type_message(*refusal->value, expected);
  } else {
    inner = std::move(refusal->reason);
  }
  return Error{invalid_args_message(refusal->key, command, inner)};
}

}  // namespace commands_detail

bool Commands::contains(std::string_view name) const {
  return entries_.contains(name);
}

bool Commands::operator()(CommandRequest request) const {
  const auto entry = entries_.find(request.command);
  if (entry == entries_.end()) {
    request.reply.release();
    return false;
  }
  entry->second(request);
  return true;
}

}  // namespace dremin
