// What every platform's log shares: a record is one line, and the platform's writer of records.
#pragma once

#include <string>
#include <string_view>

#include "dremin/log.hpp"

namespace dremin {

// Dremin's own records.
inline constexpr std::string_view kDreminLogDomain = "dremin";

// Writes one record, already one line, where the platform keeps its log (core/log.cpp has
// decided that its level is on).
void write_log_record(std::string_view domain, LogLevel level, std::string_view line);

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
