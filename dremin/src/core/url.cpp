#include "dremin/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace dremin {
namespace {

std::string lower(std::string_view text) {
  std::string out{text};
  // Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences pass through
  // untouched.
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) {
    return false;
  }
  return std::ranges::all_of(scheme, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  });
}

// A host is a name without ":" or brackets, or one bracketed address ("[::1]"); anything else
// would write back as a different address.
bool valid_host(std::string_view host) {
  if (host.starts_with('[')) {
    return host.size() > 2 && host.ends_with(']') &&
           host.substr(1, host.size() - 2).find_first_of("[]") == std::string_view::npos;
  }
  return !host.empty() && host.find_first_of(":[]") == std::string_view::npos;
}

bool has_control_or_space(std::string_view text) {
  // The unsigned parameter matters: as a negative char, a UTF-8 byte would pass the "<= 0x20" test
  // and be refused.
  return std::ranges::any_of(text, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  const Error invalid{"invalid URL: \"" + std::string{text} + "\""};
  if (has_control_or_space(text)) {
    return invalid;
  }
  const auto colon = text.find(':');
  // With the colon as last character, substr starts at the end and yields an empty view instead of
  // throwing.
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon)) ||
      text.substr(colon + 1, 2) != "//") {
    return invalid;
  }
  Url url;
  url.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 3);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string{rest.substr(hash + 1)};
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string{rest.substr(question + 1)};
    rest = rest.substr(0, question);
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string{rest.substr(slash)};
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  const auto port_colon = authority.rfind(':');
  const auto bracket = authority.rfind(']');
  // A colon inside brackets is part of the address: "[::1]" has no port, "[::1]:80" has port 80.
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    const std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      std::uint16_t port = 0;
      const char* const first = std::to_address(port_text.begin());
      const char* const last = std::to_address(port_text.end());
      const auto [ptr, error] = std::from_chars(first, last, port);
      // Overflow such as "65536" sets the error; "80x" parses but stops before the end.
      if (error != std::errc{} || ptr != last) {
        return invalid;
      }
      url.port = port;
    }
  }
  if (!valid_host(host)) {
    return invalid;
  }
  url.host = lower(host);
  return url;
}

std::string Url::origin() const {
  std::string text = scheme;
  text += "://";
  text += host;
  if (port) {
    text += ':';
    text += std::to_string(*port);
  }
  return text;
}

std::string Url::to_string() const {
  std::string text = origin();
  text += path;
  if (!query.empty()) {
    text += '?';
    text += query;
  }
  if (!fragment.empty()) {
    text += '#';
    text += fragment;
  }
  return text;
}

}  // namespace dremin
