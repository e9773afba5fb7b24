// dremin-command-table: writes the table of every facility command (which work on Linux, which
// on Windows, and why the others do not) as Markdown. A list that names a command no
// definition has fails it, one line each.
//
//   dremin-command-table --output <commands.md> --definitions <namespace.json>...

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

#include "command_table.hpp"
#include "permission_resolver.hpp"
#include "tool_support.hpp"

namespace {

constexpr std::string_view kTool = "dremin-command-table";

int failure(std::string_view message) {
  return dremin::tools::failure(kTool, message);
}

int run(std::span<const std::string_view> args) {
  std::filesystem::path output;
  std::vector<std::filesystem::path> definitions;
  bool reading_definitions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--output" && i + 1 < args.size()) {
      output = args[++i];
      reading_definitions = false;
    } else if (args[i] == "--definitions") {
      reading_definitions = true;
    } else if (reading_definitions && !args[i].starts_with("--")) {
      definitions.emplace_back(args[i]);
    } else {
      return failure("usage: dremin-command-table --output FILE --definitions FILE...");
    }
  }
  if (output.empty() || definitions.empty()) {
    return failure("usage: dremin-command-table --output FILE --definitions FILE...");
  }
  auto namespaces = dremin::permissions::load_definitions(definitions);
  if (!namespaces) return failure(namespaces.error().message);
  const dremin::command_table::Table table = dremin::command_table::make_table(*namespaces);
  for (const std::string& error : table.errors) {
    std::cerr << kTool << ": error: " << error << '\n';
  }
  if (!table.errors.empty()) return EXIT_FAILURE;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << dremin::command_table::markdown(table);
  if (!out.flush()) return failure("cannot write " + output.string());
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  return dremin::tools::run_tool(kTool, argc, argv, run);
}
