// The log on Linux: GLib structured log records of the domain "dremin" (or the application's
// own). They go to the journal when standard error is connected to it, otherwise one
// "<domain>: <message>" line each on standard error. The process's own GLib log writer is left as
// the application set it.
#include <glib.h>

#include <array>
#include <cstdio>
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

void write_log_record(std::string_view domain, LogLevel level, std::string_view line) {
  const std::string glib_domain{domain};
  const std::string text{line};
  const std::array<GLogField, 3> fields{{
      {"GLIB_DOMAIN", glib_domain.c_str(), -1},
      {"PRIORITY", priority(level), -1},
      {"MESSAGE", text.c_str(), static_cast<gssize>(text.size())},
  }};
  if (g_log_writer_is_journald(fileno(stderr)) != FALSE &&
      g_log_writer_journald(glib_level(level), fields.data(), fields.size(), nullptr) ==
          G_LOG_WRITER_HANDLED) {
    return;
  }
  print_diagnostic(glib_domain + ": " + text);
}

}  // namespace dremin
