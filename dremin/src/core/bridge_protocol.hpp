// The command bridge's wire forms on the native side, without any platform API: the only place
// that reads a call and writes a reply. The forms are described in dremin/docs/bridge-wire.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dremin/bridge.hpp"

namespace dremin::bridge {

struct Call {
  std::string command;
  Payload payload;
};

// A call that cannot be read; it is answered with `message`.
struct InvalidCall {
  std::string message;
};

using Decoded = std::variant<Call, InvalidCall>;

// Reads one call written as text. "kind" "json" carries the argument object as `args`;
// "bytes" carries the raw bytes as standard Base64.
Decoded decode_call(std::string_view text);

// The text of a call of `command` with the argument object `args`, as the page's bridge writes
// it (invalid UTF-8 in strings is replaced): for calls the native side makes itself.
std::string encode_call(std::string_view command, const nlohmann::json& args);

// Reads one call whose arguments the transport carried as values: {"cmd", "args"} with the
// argument object as it arrived.
Decoded decode_values_call(nlohmann::json call);

// The forwarder's envelope around one call: who sends it and the call itself.
struct Envelope {
  std::string_view key{};     // NOLINT(readability-redundant-member-init)
  std::string_view origin{};  // NOLINT(readability-redundant-member-init)
  std::string_view frame{};   // NOLINT(readability-redundant-member-init)
  std::int64_t id = 0;
  std::string_view call{};  // NOLINT(readability-redundant-member-init): the call's text
};

// Reads the envelope written as one text, "<key>\n<origin>\n<frame>\n<id>\n<call text>"; the
// views are into `message`.
std::optional<Envelope> read_text_envelope(std::string_view message);

// A message of a transport that carries one text per message, as JSON text: parsed with the
// depth limit of calls; nothing for a text that is not a JSON object.
std::optional<nlohmann::json> read_json_message(std::string_view text);

// The call in a JSON envelope, {"key", "frame", "id"} and the call: "call" (its text) or
// "cmd" and "args" (its values, passed on as the page sent them).
struct JsonCall {
  std::string key{};    // NOLINT(readability-redundant-member-init)
  std::string frame{};  // NOLINT(readability-redundant-member-init)
  std::int64_t id = 0;
  std::string call{};  // NOLINT(readability-redundant-member-init): its text, where it came so
  // The call, where it came as values.
  std::optional<Decoded> read{};  // NOLINT(readability-redundant-member-init)
};

// The call `message` (a read_json_message) carries, taken out of it; nothing for a message that
// is no call.
std::optional<JsonCall> read_json_call(nlohmann::json& message);

// The JSON text that settles call `id` with `reply` (invalid UTF-8 in strings is replaced).
std::string encode_reply(std::int64_t id, const CommandReply& reply);

// A reply as a transport that carries arrays and strings takes it to the forwarder.
struct WireReply {
  enum class Form : std::uint8_t {
    Text,        // `text` as it is: "<id>,<string>", "<id>;<string>" or the JSON text
    LongString,  // [id, ok, string]: `string` holds the reply's own bytes
    Bytes,       // [id, ok, `text`, "bytes"]: `text` holds the bytes as Base64
  };
  Form form = Form::Text;
  std::int64_t id = 0;
  bool ok = true;
  std::string text{};         // NOLINT(readability-redundant-member-init)
  std::string_view string{};  // NOLINT(readability-redundant-member-init)
};

// The form that settles call `id` with `reply` where arrays and strings cross as values; the
// views are into `reply`.
WireReply encode_wire_reply(std::int64_t id, const CommandReply& reply);

// From how many bytes a string reply goes as a string of its own.
inline constexpr std::size_t kLongReply = 4096;

// What one call into a document carries: the event, its payload, and the listeners of that
// document that hear it as (handler, listener id) pairs. Each listener's handler gets
// {"event", "id", "payload"}; the forwarder reads it.
std::string encode_delivery(std::string_view event, std::string_view payload_json,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& listeners);

// A delivery for the document named `frame` as a message on a channel that also carries
// replies and scripts.
std::string encode_delivery_message(std::string_view frame, std::string_view delivery);

// Compares two keys in time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

// The refusal of a call longer than `largest` characters, which the forwarder answers itself.
std::string call_too_long(std::size_t largest);

}  // namespace dremin::bridge
