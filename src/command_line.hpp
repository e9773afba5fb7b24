// What the command line can ask of Talvenor Ravo before it starts: its version, or a few
// lines on what it is. Every other argument is ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ravo {

// The text to print (then exit with 0) for the first "--version" or "--help" among `args`
// (the arguments after the program's name); nothing when the app should start.
std::optional<std::string> command_line_answer(std::span<const std::string_view> args);

}  // namespace ravo
