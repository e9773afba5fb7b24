// dremin-page-api-reference: run at build time. Runs the page's interface scripts with a
// stand-in bridge, matches every command their members send with the permission definitions,
// and writes the reference of the page API (Markdown) and a TypeScript file that checks the
// declarations against it. A member that sends a command no definition names, or a namespace
// of the definitions that no member reaches, fails the build with one line each.
//
//   dremin-page-api-reference --probe page_api_probe.js --markdown <file.md>
//       --type-check <file.ts> --scripts <interface script.js>... --definitions <namespace.json>...

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "page_api_reference.hpp"
#include "permission_resolver.hpp"
#include "tool_support.hpp"

namespace {

// Drives the build step from command line to two written files. The arguments become an `Options`,
// the scripts and definitions are loaded, and the probed page API is compared with the indexed
// permissions. Only when they agree are the Markdown and the TypeScript check generated, so a
// disagreement leaves earlier outputs untouched. Steps that can fail return a result whose error
// message goes through `failure`, which ends the run with its exit code.
constexpr std::string_view kTool = "dremin-page-api-reference";

int failure(std::string_view message) {
  return dremin::tools::failure(kTool, message);
}

struct Options {
  std::filesystem::path probe;
  std::filesystem::path markdown;
  std::filesystem::path type_check;
  std::vector<std::filesystem::path> scripts;
  std::vector<std::filesystem::path> definitions;
};

dremin::Result<Options> parse_options(std::span<const std::string_view> args) {
  Options options;
  // The list that bare arguments currently go to, pointing into `options`; null while no list
  // option is open.
  std::vector<std::filesystem::path>* list = nullptr;
  // Starts at index 0, so `args` must not include the program name: it would be refused as
  // unexpected.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--scripts") {
      list = &options.scripts;
    } else if (arg == "--definitions") {
      list = &options.definitions;
    } else if (arg == "--probe" || arg == "--markdown" || arg == "--type-check") {
      if (i + 1 >= args.size()) return dremin::Error{std::string{arg} + " needs a value"};
      const std::string_view value = args[++i];
      if (arg == "--probe") {
        options.probe = value;
      } else if (arg == "--markdown") {
        options.markdown = value;
      } else {
        options.type_check = value;
      }
      // A single-value option closes the open list. In `--scripts a.js --markdown out.md b.js`,
      // `b.js` is therefore an error and not a second script.
      list = nullptr;
    } else if (list != nullptr && !arg.starts_with("--")) {
      list->emplace_back(arg);
    } else {
      return dremin::Error{"unexpected argument " + std::string{arg}};
    }
  }
  if (options.probe.empty() || options.markdown.empty() || options.type_check.empty() ||
      options.scripts.empty() || options.definitions.empty()) {
    return dremin::Error{
        "usage: dremin-page-api-reference --probe FILE --markdown FILE --type-check FILE "
        "--scripts FILE... --definitions FILE..."};
  }
  return options;
}

dremin::Result<dremin::page_api::Script> read_script(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return dremin::Error{"cannot read " + path.string()};
  }
  std::ostringstream text;
  // An empty file sets the fail bit on `text`, but `str()` still gives an empty string, so it is
  // read as an empty script.
  text << in.rdbuf();
  return dremin::page_api::Script{.name = path.filename().string(), .text = text.str()};
}

int run(const Options& options) {
  auto probe = read_script(options.probe);
  if (!probe) return failure(probe.error().message);
  std::vector<dremin::page_api::Script> scripts;
  std::vector<std::string> sources;
  for (const auto& path : options.scripts) {
    auto script = read_script(path);
    if (!script) return failure(script.error().message);
    // The name must be copied before the next line moves the script away. Both vectors keep the
    // command-line order, which is also the order the scripts run in.
    sources.push_back(script->name);
    scripts.push_back(std::move(*script));
  }
  auto namespaces = dremin::permissions::load_definitions(options.definitions);
  if (!namespaces) return failure(namespaces.error().message);
  auto api = dremin::page_api::probe(*probe, scripts);
  if (!api) return failure(api.error().message);
  const auto permissions = dremin::page_api::index_permissions(*namespaces);
  // All disagreements are printed before giving up, so one build shows the full list.
  if (const auto found = dremin::page_api::disagreements(*api, permissions); !found.empty()) {
    for (const std::string& disagreement : found) {
      std::cerr << kTool << ": error: " << disagreement << '\n';
    }
    return EXIT_FAILURE;
  }
  // Both texts are complete before the first write. If the second write fails, the first file has
  // already been dealt with and stays as it is.
  for (const auto& [output, text] :
       {std::pair{options.markdown, dremin::page_api::markdown(*api, permissions, sources) +
                                        dremin::command_table::lacking_section(
                                            dremin::command_table::make_table(*namespaces), "##")},
        std::pair{options.type_check, dremin::page_api::type_check(*api)}}) {
    if (auto written = dremin::tools::write_if_changed(output, text); !written) {
      return failure(written.error().message);
    }
  }
  return EXIT_SUCCESS;
}

int run(std::span<const std::string_view> args) {
  auto options = parse_options(args);
  if (!options) return failure(options.error().message);
  return run(*options);
}

}  // namespace

// `run` is overloaded; the parameter type of `run_tool` selects the one that takes the argument
// span.
int main(int argc, char** argv) {
  return dremin::tools::run_tool(kTool, argc, argv, run);
}
