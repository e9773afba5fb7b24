// What the build-time tools share: see tool_support.hpp.
#include "tool_support.hpp"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

namespace dremin::tools {

// Turns a tool's failure into one line on standard error and a failing exit code: run_tool passes
// a caught std::exception to failure, while write_if_changed returns its error as a Status.
int failure(std::string_view tool, std::string_view message) {
  std::cerr << tool << ": error: " << message << '\n';
  return EXIT_FAILURE;
}

int run_tool(std::string_view tool, int argc, char** argv,
             int (*run)(std::span<const std::string_view> args)) {
  const std::span<char*> all(argv, static_cast<std::size_t>(argc));
  try {
    const std::vector<std::string_view> args(all.begin() + 1, all.end());
    return run(args);
  } catch (const std::exception& error) {
    return failure(tool, error.what());
  }
}

Status write_if_changed(const std::filesystem::path& output, const std::string& text) {
  {
    // The inner scope closes this reader before the same file is opened again for writing.
    std::ifstream existing(output, std::ios::binary);
    if (existing) {
      const std::string current{std::istreambuf_iterator<char>(existing),
                                std::istreambuf_iterator<char>()};
      if (current == text) return Done{};
    }
  }
  std::error_code error;
  // An error here goes unreported: if the folder is still missing, the open below fails and the
  // flush check returns the Error.
  std::filesystem::create_directories(output.parent_path(), error);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) return Error{"cannot write " + output.string()};
  return Done{};
}

}  // namespace dremin::tools
