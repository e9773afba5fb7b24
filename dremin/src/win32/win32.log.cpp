// The log on Windows: one "dremin: <message>" line per record on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diagnostic.hpp"
#include "core/log_filter.hpp"
#include "dremin/log.hpp"

namespace dremin {

bool log_level_on(LogLevel level, const char* dremin_log, const char* messages_debug) {
  return level_on(level, dremin_log, messages_debug);
}

void log(LogLevel level, std::string_view message) {
  if (!log_level_on(level, std::getenv("DREMIN_LOG"), std::getenv("G_MESSAGES_DEBUG"))) {
    return;
  }
  print_diagnostic("dremin: " + one_line(message));
}

}  // namespace dremin
