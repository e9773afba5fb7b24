// The log on Linux: GLib structured log records of the domain "dremin". They go to the
// journal when standard error is connected to it, otherwise one "dremin: <message>" line each
// on standard error. The process's own GLib log writer is left as the application set it.
#include <glib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diagnostic.hpp"
#include "core/log_filter.hpp"
#include "dremin/log.hpp"

namespace dremin {
namespace {

GLogLevelFlags glib_level(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return G_LOG_LEVEL_DEBUG;
    case LogLevel::Info:
      return G_LOG_LEVEL_INFO;
    case LogLevel::Warning:
      return G_LOG_LEVEL_WARNING;
    case LogLevel::Error:
      break;
  }
  return G_LOG_LEVEL_CRITICAL;  // an error that the process survives
}

// The syslog priorities that GLib gives its levels.
const char* priority(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "7";
    case LogLevel::Info:
      return "6";
    case LogLevel::Warning:
      return "4";
    case LogLevel::Error:
      break;
  }
  return "3";
}

}  // namespace

bool log_level_on(LogLevel level, const char* dremin_log, const char* messages_debug) {
  return level_on(level, dremin_log, messages_debug);
}

void log(LogLevel level, std::string_view message) {
  if (!log_level_on(level, std::getenv("DREMIN_LOG"), std::getenv("G_MESSAGES_DEBUG"))) {
    return;
  }
  const std::string text = one_line(message);
  const std::array<GLogField, 3> fields{{
      {"GLIB_DOMAIN", "dremin", -1},
      {"PRIORITY", priority(level), -1},
      {"MESSAGE", text.c_str(), static_cast<gssize>(text.size())},
  }};
  if (g_log_writer_is_journald(fileno(stderr)) != FALSE &&
      g_log_writer_journald(glib_level(level), fields.data(), fields.size(), nullptr) ==
          G_LOG_WRITER_HANDLED) {
    return;
  }
  print_diagnostic("dremin: " + text);
}

}  // namespace dremin
