// Dremin's log: one line per record on standard error, "dremin: <message>". Warnings and
// errors are always written; debug and info records only when DREMIN_LOG=debug, or when
// G_MESSAGES_DEBUG names "dremin" or "all". On Linux the records are GLib structured log
// records of the domain "dremin", written to the journal when standard error is the journal.
//
// An application writes its own records under a domain of its own (its name, say "notes"):
// "notes: <message>", written the same way, with its info records on by default and its debug
// records when DREMIN_LOG=debug or G_MESSAGES_DEBUG names the domain or "all".
#pragma once

#include <cstdint>
#include <string_view>

namespace dremin {

enum class LogLevel : std::uint8_t { Debug, Info, Warning, Error };

// Whether records of `level` are written, given the values of DREMIN_LOG and
// G_MESSAGES_DEBUG (null when unset).
[[nodiscard]] bool log_level_on(LogLevel level, const char* dremin_log, const char* messages_debug);

// Whether records of `level` of the application's `domain` are written.
[[nodiscard]] bool log_level_on(std::string_view domain, LogLevel level, const char* dremin_log,
                                const char* messages_debug);

// Writes `message` at `level` when that level is on. Safe from any thread.
void log(LogLevel level, std::string_view message);

// Writes the application's `message` of `domain` at `level` when that level is on. Safe from
// any thread.
void log(std::string_view domain, LogLevel level, std::string_view message);

}  // namespace dremin
