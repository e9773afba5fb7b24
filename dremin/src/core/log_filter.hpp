// Which log levels are on, from the two variables that turn debug output on. Shared by every
// platform's log.
#pragma once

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

}  // namespace dremin
