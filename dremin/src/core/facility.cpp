// What the built-in facilities share: the command table, argument readers and registration.
#include "core/facility.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dremin/args.hpp"
#include "dremin/command_key.hpp"

namespace dremin {

// Turns a page's command call into one reply, and reads the call's arguments on the way.
// CommandTable::handle looks the command up, wraps the request in a FacilityCall and runs the
// command found; that command pulls its arguments through the readers, which pass failures back as
// a Result rather than throwing. An engaged command result is sent at once, while std::nullopt
// means the command has taken the reply channel to use later. The table is trimmed in the
// constructor, so a command the backend lists as lacking reaches handle as a name that is not
// found.
CommandResult done(const Status& status) {
  if (!status) return status.error();
  return nlohmann::json();
}

std::string unsupported_message(std::string_view key) {
  std::string message{key};
  message += " is not supported on this platform";
  return message;
}

// The typed readers and the facilities' own checks build their refusals here, so the page sees the
// key and the command in the same frame whatever `inner` says.
Error FacilityCall::invalid(std::string_view key, std::string_view inner) const {
  return Error{invalid_args_message(key, command, inner)};
}

Result<nlohmann::json> FacilityCall::arg(std::string_view key) const {
  return extract_arg(command, key, request.payload).transform_error([&](const Error& error) {
    return invalid(key, error.message);
  });
}

Result<std::optional<nlohmann::json>> FacilityCall::optional_arg(std::string_view key) const {
  return extract_optional_arg(command, key, request.payload)
      .transform_error([&](const Error& error) { return invalid(key, error.message); });
}

Result<std::string> FacilityCall::string_arg(std::string_view key) const {
  return extract_string_arg(command, key, request.payload).transform_error([&](const Error& error) {
    return invalid(key, error.message);
  });
}

// Three outcomes: an error, success holding an empty optional when optional_arg finds no value, or
// success holding the string. A caller must test the Result before it looks into the optional.
Result<std::optional<std::string>> FacilityCall::optional_string_arg(std::string_view key) const {
  auto value = optional_arg(key);
  if (!value) {
    return value.error();
  }
  const std::optional<nlohmann::json>& present = *value;
  if (!present.has_value()) {
    return std::optional<std::string>{};
  }
  if (!present->is_string()) {
    return invalid(key, invalid_type_message(*present, "a string"));
  }
  return std::optional<std::string>{present->get<std::string>()};
}

Result<std::optional<bool>> FacilityCall::optional_bool_arg(std::string_view key) const {
  auto value = optional_arg(key);
  if (!value) {
    return value.error();
  }
  const std::optional<nlohmann::json>& present = *value;
  if (!present.has_value()) {
    return std::optional<bool>{};
  }
  if (!present->is_boolean()) {
    return invalid(key, invalid_type_message(*present, "a boolean"));
  }
  return std::optional<bool>{present->get<bool>()};
}

Result<bool> FacilityCall::bool_arg(std::string_view key) const {
  return arg(key).and_then([&](const nlohmann::json& value) -> Result<bool> {
    if (!value.is_boolean()) {
      return invalid(key, invalid_type_message(value, "a boolean"));
    }
    return value.get<bool>();
  });
}

Result<double> FacilityCall::number_arg(std::string_view key) const {
  return arg(key).and_then([&](const nlohmann::json& value) -> Result<double> {
    // The type test must come first, since get<double>() throws on a JSON value such as a string.
    // Infinities and NaN are refused with the same text as a wrong type.
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
      return invalid(key, invalid_type_message(value, "a number"));
    }
    return value.get<double>();
  });
}

Result<std::uint32_t> FacilityCall::rid_arg(std::string_view key) const {
  return arg(key).and_then(
      [&](const nlohmann::json& value) -> Result<std::uint32_t> { return rid_of(key, value); });
}

Result<std::uint32_t> FacilityCall::rid_of(std::string_view key,
                                           const nlohmann::json& value) const {
  // is_number_unsigned refuses negative and fractional values, so the 64-bit read is exact. The
  // range test then makes the narrowing cast lossless: 4294967295 passes, 4294967296 is refused
  // instead of wrapping to 0.
  if (!value.is_number_unsigned() ||
      value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return invalid(key, "expected a resource id");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// All or nothing: an empty array gives an empty list, but one item that is not a string refuses
// the whole argument, and the error describes that item rather than the array.
Result<std::vector<std::string>> FacilityCall::string_list_arg(std::string_view key) const {
  auto value = arg(key);
  if (!value) {
    return value.error();
  }
  if (!value->is_array()) {
    return invalid(key, invalid_type_message(*value, "a sequence of strings"));
  }
  std::vector<std::string> items;
  for (const auto& item : *value) {
    if (!item.is_string()) {
      return invalid(key, invalid_type_message(item, "a string"));
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

namespace {

// The window named by the call's optional `label` argument, else the calling one; `noun` is
// what the refusal calls it. Each window hosts one web view, labelled like its window, so a
// web view is found as its window is.
Result<NativeWindow*> labelled_window(const FacilityCall& call, std::string_view noun) {
  return call.optional_string_arg("label").and_then(
      [&](const std::optional<std::string>& label) -> Result<NativeWindow*> {
        // value_or returns a string by value; binding it to a const reference keeps it alive until
        // the lambda ends, long enough for the lookup and the error text.
        const std::string& wanted = label.value_or(call.request.window_label);
        NativeWindow* window = call.app.window(wanted);
        // A missing window becomes an error here, so callers may use the pointer of a successful
        // result without a null test.
        if (window == nullptr) {
          return Error{std::string{noun} + " `" + wanted + "` not found"};
        }
        return window;
      });
}

}  // namespace

Result<NativeWindow*> FacilityCall::target_window() const {
  return labelled_window(*this, "window");
}

Result<NativeWindow*> FacilityCall::target_webview() const {
  return labelled_window(*this, "webview");
}

// Only the permission namespace is derived here; the other constructor does the rest, including
// the trimming of the table.
CommandTable::CommandTable(Application& app, const std::string& name, CommandMap commands)
    : CommandTable(app, name, command_key::core_namespace(name), std::move(commands)) {}

CommandTable::CommandTable(Application& app, std::string name, std::string namespace_key,
                           CommandMap commands)
    : app_(app),
      name_(std::move(name)),
      namespace_key_(std::move(namespace_key)),
      commands_(std::move(commands)) {
  // What this platform lacks is answered as a command the table lacks.
  for (const UnsupportedCommand& lacking : app_.backend().unsupported_commands()) {
    // The backend's list covers all facilities, so entries for other ones are passed over. Erasing
    // a command that was not in the map does nothing.
    if (lacking.facility == name_) {
      commands_.erase(std::string{lacking.command});
    }
  }
}

bool CommandTable::namespace_defines(std::string_view command) const {
  return dremin::namespace_defines(app_.context().permissions, namespace_key_,
                                   command_key::allow_permission(command));
}

bool CommandTable::handle(std::string_view command, CommandRequest& request) {
  const auto found = commands_.find(command);
  // Returning false leaves the reply unsent for the dispatcher to answer. Once true is returned,
  // the reply has been sent here or belongs to the command.
  if (found == commands_.end()) {
    // A command of this namespace that the platform cannot offer gets a clear answer.
    if (!namespace_defines(command)) {
      return false;
    }
    request.reply.send(
        CommandReply::error(unsupported_message(command_key::facility_command(name_, command))));
    return true;
  }
  // The call only refers to the request and the application, so a command that finishes later must
  // copy or move out what it needs, as keep_reply does with the reply channel.
  const FacilityCall call{command, request, app_};
  CommandResult result = found->second(call);
  // An empty result must send nothing: the command has moved the reply channel away and answers
  // through it itself.
  if (result) {
    request.reply.send(result->ok() ? CommandReply::success(std::move(*result).value())
                                    : CommandReply::error(result->error().message));
  }
  return true;
}

// lround gives whole pixels and rounds halves away from zero: a width of 1279.5 becomes 1280, and
// in physical_position an x of -0.5 becomes -1.
nlohmann::json physical_size(double width, double height) {
  return {{"width", std::lround(width)}, {"height", std::lround(height)}};
}

nlohmann::json physical_position(double x, double y) {
  return {{"x", std::lround(x)}, {"y", std::lround(y)}};
}

}  // namespace dremin
