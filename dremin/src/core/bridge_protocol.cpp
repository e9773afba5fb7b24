#include "core/bridge_protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <system_error>

#include "core/text.hpp"

namespace dremin::bridge {
namespace {

// What is wrong with a text that does not parse, said without the parser's own wording: the
// lexer's diagnostic is only read to tell the cases apart.
std::string describe_parse_failure(const nlohmann::json::parse_error& failure) {
  const std::string_view detail = failure.what();
  const std::string at = " at byte " + std::to_string(failure.byte);
  if (detail.find("surrogate") != std::string_view::npos) {
    return "a string holds a lone UTF-16 surrogate" + at;
  }
  if (detail.find("UTF-8") != std::string_view::npos) {
    return "a string holds bytes that are not UTF-8" + at;
  }
  if (detail.find("control character") != std::string_view::npos) {
    return "a string holds an unescaped control character" + at;
  }
  if (detail.find("end of input") != std::string_view::npos) {
    return "the text ends too early";
  }
  return "unexpected text" + at;
}

// Deeper arguments are refused rather than parsed: the parser's depth would otherwise be the
// page's to choose.
constexpr std::size_t kMaxDepth = 512;

// How deeply arrays and objects nest in `text`, as a JSON parser reads it up to the point where
// the text stops being valid (the parser goes no further); counting stops past kMaxDepth.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size() && deepest <= kMaxDepth; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::optional<nlohmann::json> parse_with_depth_limit(std::string_view text, std::string& error) {
  std::size_t depth = 0;
  bool too_deep = false;
  auto limit_depth = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                         nlohmann::json& /*parsed*/) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      too_deep = too_deep || ++depth > kMaxDepth;
    } else if (event == Event::object_end || event == Event::array_end) {
      --depth;
    }
    return !too_deep;
  };
  if (text.empty()) {
    error = "not valid JSON: the text is empty";
    return std::nullopt;
  }
  // A text that never nests too deeply is parsed without a callback for each value, which
  // costs several times the parse itself on a large call; the outcome is the same.
  const bool shallow = nesting_depth(text) <= kMaxDepth;
  try {
    nlohmann::json parsed = shallow ? nlohmann::json::parse(text.begin(), text.end())
                                    : nlohmann::json::parse(text.begin(), text.end(), limit_depth);
    if (!too_deep) {
      return parsed;
    }
  } catch (const nlohmann::json::parse_error& failure) {
    if (!too_deep) {
      error = "not valid JSON: " + describe_parse_failure(failure);
      return std::nullopt;
    }
  } catch (const nlohmann::json::out_of_range&) {
    // The one other failure of the parser: a number beyond the range of a double.
    if (!too_deep) {
      error = "not valid JSON: a number is too large";
      return std::nullopt;
    }
  }
  error = "nested too deeply";
  return std::nullopt;
}

}  // namespace

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

namespace {

// The call from its command name and the argument value that came with it (absent: none).
Decoded call_of(std::string name, std::string_view kind, nlohmann::json* args) {
  // Taken out of the parsed call, not copied: a call may carry megabytes.
  nlohmann::json arguments = args == nullptr ? nlohmann::json::object() : std::move(*args);
  if (kind == "bytes") {
    const auto decoded = arguments.is_string()
                             ? text::base64_decode(arguments.get_ref<const std::string&>())
                             : std::nullopt;
    if (!decoded) {
      return InvalidCall{"invalid arguments for command " + name +
                         ": the bytes payload is not Base64"};
    }
    return Call{std::move(name), std::vector<std::uint8_t>(decoded->begin(), decoded->end())};
  }
  return Call{std::move(name), std::move(arguments)};
}

}  // namespace

Decoded decode_call(std::string_view text) {
  std::string error;
  std::optional<nlohmann::json> call = parse_with_depth_limit(text, error);
  if (!call) {
    return InvalidCall{"the call is " + error};
  }
  const auto command = call->find("cmd");
  const auto kind = call->find("kind");
  if (!call->is_object() || command == call->end() || !command->is_string() ||
      kind == call->end() || !kind->is_string()) {
    return InvalidCall{"the call has no command name and payload kind"};
  }
  // The command name is whatever the page sent; it is compared byte for byte downstream and
  // only ever echoed back inside JSON.
  std::string name = command->get<std::string>();
  if (*kind != "json" && *kind != "bytes") {
    return InvalidCall{"invalid arguments for command " + name + ": unknown payload kind " +
                       kind->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  const auto args = call->find("args");
  return call_of(std::move(name), kind->get_ref<const std::string&>(),
                 args == call->end() ? nullptr : &*args);
}

std::string encode_call(std::string_view command, const nlohmann::json& args) {
  return nlohmann::json{{"cmd", command}, {"kind", "json"}, {"args", args}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Decoded decode_values_call(nlohmann::json call) {
  const auto command = call.find("cmd");
  const auto args = call.find("args");
  if (!call.is_object() || command == call.end() || !command->is_string() || args == call.end()) {
    return InvalidCall{"the call has no command name and argument object"};
  }
  return call_of(command->get<std::string>(), "json", &*args);
}

std::optional<nlohmann::json> read_json_message(std::string_view text) {
  std::string error;
  std::optional<nlohmann::json> message = parse_with_depth_limit(text, error);
  if (!message || !message->is_object()) {
    return std::nullopt;
  }
  return message;
}

std::optional<JsonCall> read_json_call(nlohmann::json& message) {
  const auto id = message.find("id");
  const auto text = message.find("call");
  const bool as_text = text != message.end() && text->is_string();
  if (id == message.end() || !id->is_number_integer() || (!as_text && !message.contains("cmd"))) {
    return std::nullopt;
  }
  JsonCall call;
  call.id = id->get<std::int64_t>();
  const auto take = [&](const char* name, std::string& into) {
    const auto field = message.find(name);
    if (field != message.end() && field->is_string()) {
      into = std::move(field->get_ref<std::string&>());
    }
  };
  take("key", call.key);
  take("frame", call.frame);
  if (as_text) {
    call.call = std::move(text->get_ref<std::string&>());
  } else {
    nlohmann::json values = nlohmann::json::object();
    values["cmd"] = std::move(message["cmd"]);
    if (message.contains("args")) {
      values["args"] = std::move(message["args"]);
    }
    call.read = decode_values_call(std::move(values));
  }
  return call;
}

std::optional<Envelope> read_text_envelope(std::string_view message) {
  std::array<std::string_view, 4> fields;
  for (auto& field : fields) {
    const auto end = message.find('\n');
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    field = message.substr(0, end);
    message.remove_prefix(end + 1);
  }
  Envelope envelope{.key = fields[0], .origin = fields[1], .frame = fields[2], .call = message};
  const char* const id_first = std::to_address(fields[3].begin());
  const char* const id_last = std::to_address(fields[3].end());
  const auto [end, error] = std::from_chars(id_first, id_last, envelope.id);
  if (error != std::errc{} || end != id_last) {
    return std::nullopt;
  }
  return envelope;
}

std::string encode_reply(std::int64_t id, const CommandReply& reply) {
  // Written around the value's own text, so a large value is neither copied into a second JSON
  // document nor into a second string.
  // A byte buffer is written as an array of numbers, one per byte, where the transport has no
  // form for bytes.
  std::string text =
      reply.value.is_binary()
          ? nlohmann::json(static_cast<const std::vector<std::uint8_t>&>(reply.value.get_binary()))
                .dump()
          : reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const bool ok = reply.kind == CommandReply::Kind::Success;
  text.insert(0, R"({"id":)" + std::to_string(id) +
                     (ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)"));
  text += '}';
  return text;
}

namespace {

// Whether `text` is well-formed UTF-8 without a NUL, which passes to the engine as it is.
bool plain_utf8_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && text::is_valid_utf8(text);
}

}  // namespace

WireReply encode_wire_reply(std::int64_t id, const CommandReply& reply) {
  const bool ok = reply.kind == CommandReply::Kind::Success;
  // Text that is not UTF-8, or holds a NUL, takes the JSON form, which replaces or escapes it.
  if (reply.value.is_string() && plain_utf8_text(reply.value.get_ref<const std::string&>())) {
    const auto& text = reply.value.get_ref<const std::string&>();
    if (text.size() >= kLongReply) {
      return {.form = WireReply::Form::LongString, .id = id, .ok = ok, .text = {}, .string = text};
    }
    std::string written = std::to_string(id);
    written.reserve(written.size() + 1 + text.size());
    written += ok ? ',' : ';';
    written += text;
    return {.form = WireReply::Form::Text,
            .id = id,
            .ok = ok,
            .text = std::move(written),
            .string = {}};
  }
  if (reply.value.is_binary()) {
    const auto& bytes = reply.value.get_binary();
    return {.form = WireReply::Form::Bytes,
            .id = id,
            .ok = ok,
            .text = text::base64_encode({bytes.data(), bytes.size()}),
            .string = {}};
  }
  return {.form = WireReply::Form::Text,
          .id = id,
          .ok = ok,
          .text = encode_reply(id, reply),
          .string = {}};
}

std::string encode_delivery(std::string_view event, std::string_view payload_json,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& listeners) {
  std::string text = R"({"event":)" + nlohmann::json(event).dump() + R"(,"listeners":[)";
  bool first = true;
  for (const auto& [handler, id] : listeners) {
    if (!first) {
      text += ',';
    }
    first = false;
    text += std::to_string(handler);
    text += ',';
    text += std::to_string(id);
  }
  text += R"(],"payload":)";
  text += payload_json;
  text += '}';
  return text;
}

std::string encode_delivery_message(std::string_view frame, std::string_view delivery) {
  return R"({"to":)" +
         nlohmann::json(std::string{frame})
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         R"(,"delivery":)" + std::string{delivery} + "}";
}

std::string call_too_long(std::size_t largest) {
  return "the call is longer than " + std::to_string(largest) +
         " characters, the most the shell takes";
}

}  // namespace dremin::bridge
