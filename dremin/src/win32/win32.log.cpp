// The log on Windows: one "<domain>: <message>" line per record on standard error, the domain
// "dremin" or the application's own.
#include <cstdio>
#include <string>

#include "core/diagnostic.hpp"
#include "core/log_filter.hpp"
#include "dremin/log.hpp"

namespace dremin {

void write_log_record(std::string_view domain, LogLevel /*level*/, std::string_view line) {
  print_diagnostic(std::string{domain} + ": " + std::string{line});
}

}  // namespace dremin
