#include "core/bridge_protocol.hpp"

#include "core/text.hpp"

namespace dremin::bridge {
namespace {

std::string_view query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (const auto eq = pair.find('=');
        eq != std::string_view::npos && pair.substr(0, eq) == name) {
      return pair.substr(eq + 1);
    }
    if (amp == std::string_view::npos) {
      break;
    }
    query.remove_prefix(amp + 1);
  }
  return {};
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

Decoded decode_call(std::string_view url, std::span<const std::uint8_t> body,
                    std::string_view key) {
  if (!url.starts_with(kEndpoint)) {
    return DroppedCall{"not a call of the bridge"};
  }
  const std::string_view rest = url.substr(kEndpoint.size());
  const auto question = rest.find('?');
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);
  if (key.empty() || !same_key(query_value(query, "key"), key)) {
    return DroppedCall{"missing or wrong key"};
  }
  // The command name is whatever bytes the page sent, NUL and invalid UTF-8 included; it is
  // compared byte for byte downstream and only ever echoed back inside JSON.
  std::string command = text::percent_decode(rest.substr(0, question));
  const std::string_view kind = query_value(query, "payload");
  if (kind == "bytes") {
    return Call{std::move(command), std::vector<std::uint8_t>(body.begin(), body.end())};
  }
  if (kind != "json") {
    return InvalidCall{std::move(command),
                       "unknown payload kind \"" + text::repair_utf8(kind) + "\""};
  }
  // Iterative parsing with a depth limit: a deeply nested document is an error, not a crash.
  constexpr std::size_t kMaxDepth = 512;
  std::size_t depth = 0;
  bool too_deep = false;
  auto limit_depth = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                         nlohmann::json& /*parsed*/) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) {
      if (++depth > kMaxDepth) {
        too_deep = true;
      }
    } else if (event == Event::object_end || event == Event::array_end) {
      --depth;
    }
    return !too_deep;
  };
  nlohmann::json payload;
  try {
    payload = nlohmann::json::parse(body.begin(), body.end(), limit_depth);
  } catch (const nlohmann::json::exception& error) {
    return InvalidCall{std::move(command),
                       too_deep ? "the arguments are nested too deeply"
                                : std::string{"the arguments are not valid JSON: "} + error.what()};
  }
  if (too_deep) {
    return InvalidCall{std::move(command), "the arguments are nested too deeply"};
  }
  return Call{std::move(command), std::move(payload)};
}

std::string encode_reply(const CommandReply& reply) {
  return reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dremin::bridge
