// The wire form of the command bridge, without any platform API: how a page's call arrives
// (the endpoint URL, carrying the command and the per-process key, and the request body)
// and how a reply is encoded for the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "dremin/ipc.hpp"

namespace dremin::bridge {

// Where pages send calls: POST <endpoint><percent-encoded command>?key=<key>&payload=json|bytes
inline constexpr std::string_view kEndpoint = "dremin-ipc://localhost/";

struct Call {
  std::string command;
  Payload payload;
};

// A call that passed the key check but cannot be read: it is answered with this message.
struct InvalidCall {
  std::string command;
  std::string message;
};

// A request that is not a call of the bridge, or lacks the right key: dropped unanswered.
struct DroppedCall {
  std::string reason;
};

using Decoded = std::variant<Call, InvalidCall, DroppedCall>;

// Decodes one request. `key` is the per-process key the call must carry.
Decoded decode_call(std::string_view url, std::span<const std::uint8_t> body, std::string_view key);

// The response body for a reply: its value as JSON text (invalid UTF-8 in strings replaced).
std::string encode_reply(const CommandReply& reply);

// Compares two keys in time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

}  // namespace dremin::bridge
