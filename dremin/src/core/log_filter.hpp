// The rules every platform's log shares: which levels are on, from the two variables that
// turn debug output on, and that a record is one line.
#pragma once

#include <string>
#include <string_view>

#include "dremin/log.hpp"

namespace dremin {

inline bool level_on(LogLevel level, const char* dremin_log, const char* messages_debug) {
  if (level == LogLevel::Warning || level == LogLevel::Error) {
    return true;
  }
  if (dremin_log != nullptr && std::string_view{dremin_log} == "debug") {
    return true;
  }
  if (messages_debug == nullptr) {
    return false;
  }
  // A list of domains separated by spaces (or commas), or "all".
  std::string_view domains{messages_debug};
  while (!domains.empty()) {
    const auto end = domains.find_first_of(" ,");
    const std::string_view domain = domains.substr(0, end);
    if (domain == "dremin" || domain == "all") {
      return true;
    }
    domains = end == std::string_view::npos ? std::string_view{} : domains.substr(end + 1);
  }
  return false;
}

// A record's text as one line: a line break or other control character in it (a page's
// console text, a URL) is written as an escape, so no text can end a record early or forge
// the next one. Tabs stay.
inline std::string one_line(std::string_view message) {
  std::string line;
  line.reserve(message.size());
  constexpr std::string_view kHex = "0123456789abcdef";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      line += "\\x";
      line += kHex[byte >> 4U];
      line += kHex[byte & 0xfU];
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace dremin
