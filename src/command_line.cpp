/*
 * Builds its answers from the name and version constants that the app's configuration also uses,
 * so the two agree.
 */
#include "command_line.hpp"

#include "context.hpp"

namespace ravo {

std::optional<std::string> command_line_answer(std::span<const std::string_view> args) {
  const std::string name_and_version = std::string{kProductName} + " " + std::string{kVersion};
  for (const std::string_view arg : args) {
    // The match is exact and the first hit wins: `--help --version` gives the help text, while `-x
    // --version` passes over `-x`.
    if (arg == "--version") {
      return name_and_version + "\n";
    }
    if (arg == "--help") {
      return name_and_version +
             "\n"
             "A small desktop app: its page greets you by the name you type, with a greeting\n"
             "written by its native side.\n"
             "\n"
             "Usage: ravo [--help | --version]\n"
             "  --help     show this text and exit\n"
             "  --version  show the name and version and exit\n";
    }
  }
  return std::nullopt;
}

}  // namespace ravo
