// The log's rules on every platform: which levels are on, from the two variables that turn
// debug output on, and that a record is one line; the platform writes it.
#include <cstdlib>
#include <string_view>

#include "core/log_filter.hpp"
#include "dremin/log.hpp"

namespace dremin {
namespace {

// Whether G_MESSAGES_DEBUG's list of domains (separated by spaces or commas, or "all") names
// `domain`.
bool names_domain(const char* messages_debug, std::string_view domain) {
  std::string_view domains{messages_debug == nullptr ? "" : messages_debug};
  while (!domains.empty()) {
    const auto end = domains.find_first_of(" ,");
    const std::string_view named = domains.substr(0, end);
    if (named == domain || named == "all") {
      return true;
    }
    domains = end == std::string_view::npos ? std::string_view{} : domains.substr(end + 1);
  }
  return false;
}

}  // namespace

// Warnings and errors are always on; an application's info records too, Dremin's only with its
// debug records, which DREMIN_LOG=debug or G_MESSAGES_DEBUG naming the domain turn on.
bool log_level_on(std::string_view domain, LogLevel level, const char* dremin_log,
                  const char* messages_debug) {
  if (level == LogLevel::Warning || level == LogLevel::Error) {
    return true;
  }
  if (level == LogLevel::Info && domain != kDreminLogDomain) {
    return true;
  }
  if (dremin_log != nullptr && std::string_view{dremin_log} == "debug") {
    return true;
  }
  return names_domain(messages_debug, domain);
}

bool log_level_on(LogLevel level, const char* dremin_log, const char* messages_debug) {
  return log_level_on(kDreminLogDomain, level, dremin_log, messages_debug);
}

void log(std::string_view domain, LogLevel level, std::string_view message) {
  if (log_level_on(domain, level, std::getenv("DREMIN_LOG"), std::getenv("G_MESSAGES_DEBUG"))) {
    write_log_record(domain, level, one_line(message));
  }
}

void log(LogLevel level, std::string_view message) {
  log(kDreminLogDomain, level, message);
}

}  // namespace dremin
