// The wire form of the command bridge, without any platform API: how a page's call reads
// (the text the page's bridge writes: {"cmd", "kind", "args"}) and how a reply is written for
// it ({"id", "ok", "value"}).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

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

// Reads one call. "kind" "json" carries the argument object as `args`; "bytes" carries the
// raw bytes as standard Base64.
Decoded decode_call(std::string_view text);

// The text that settles call `id` with `reply` (invalid UTF-8 in strings is replaced).
std::string encode_reply(std::int64_t id, const CommandReply& reply);

// Compares two keys in time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

// The refusal of a call longer than `largest` characters, which the forwarder answers itself.
std::string call_too_long(std::size_t largest);

}  // namespace dremin::bridge
