// What the build-time tools share: the report of a failure, the main that hands a tool its
// arguments, and the writing of an output file.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "dremin/result.hpp"

namespace dremin::tools {

// Prints "<tool>: error: <message>" on standard error; returns EXIT_FAILURE.
int failure(std::string_view tool, std::string_view message);

// A tool's main: calls `run` with the arguments after the program's name and returns what it
// returns; an exception it throws ends the tool as a failure with the exception's text.
int run_tool(std::string_view tool, int argc, char** argv,
             int (*run)(std::span<const std::string_view> args));

// Writes `text` to `output` (making its folder), leaving a file that holds `text` already alone.
Status write_if_changed(const std::filesystem::path& output, const std::string& text);

}  // namespace dremin::tools
