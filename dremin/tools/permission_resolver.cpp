// dremin-permission-resolver: run at build time. Checks the permission definitions and the
// application's capabilities, resolves them, and writes the result as C++ source. Any error
// fails the build with a message naming the file and the identifier at fault.
//
//   dremin-permission-resolver --output <file.cpp> --namespace <c++ namespace>
//       --platform <linux|windows|macos> [--expect-keys N]
//       --definitions <namespace.json>... --capabilities <capability.json>...
// The definitions are Dremin's and any an application adds; they are checked by structure
// (known namespaces and permissions, distinct identifiers, well-formed files), not counted.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "permission_resolver.hpp"
#include "tool_support.hpp"

namespace {

constexpr std::string_view kTool = "dremin-permission-resolver";

int failure(std::string_view message) {
  return dremin::tools::failure(kTool, message);
}

std::optional<std::size_t> parse_count(std::string_view text) {
  if (text.empty() || text.size() > 9) {
    return std::nullopt;
  }
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = (value * 10) + static_cast<std::size_t>(c - '0');
  }
  return value;
}

struct Options {
  std::filesystem::path output;
  std::string cpp_namespace;
  std::string platform;
  std::optional<std::size_t> expect_keys;
  std::vector<std::filesystem::path> definitions;
  std::vector<std::filesystem::path> capabilities;
};

// Takes the value of `option` into `options`.
dremin::Status take_value(std::string_view option, std::string_view text, Options& options) {
  if (option == "--output") options.output = text;
  if (option == "--namespace") options.cpp_namespace = text;
  if (option == "--platform") options.platform = text;
  if (option == "--expect-keys") {
    const auto count = parse_count(text);
    if (!count) return dremin::Error{std::string{option} + " needs a number"};
    options.expect_keys = count;
  }
  return dremin::Done{};
}

dremin::Result<Options> parse_options(std::span<const std::string_view> args) {
  Options options;
  std::vector<std::filesystem::path>* list = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--definitions") {
      list = &options.definitions;
    } else if (arg == "--capabilities") {
      list = &options.capabilities;
    } else if (arg == "--output" || arg == "--namespace" || arg == "--platform" ||
               arg == "--expect-keys") {
      if (i + 1 >= args.size()) return dremin::Error{std::string{arg} + " needs a value"};
      auto taken = take_value(arg, args[++i], options);
      if (!taken) return taken.error();
      list = nullptr;
    } else if (list != nullptr && !arg.starts_with("--")) {
      list->emplace_back(arg);
    } else {
      return dremin::Error{"unexpected argument " + std::string{arg}};
    }
  }
  if (options.output.empty() || options.cpp_namespace.empty() || options.platform.empty() ||
      options.definitions.empty() || options.capabilities.empty()) {
    return dremin::Error{
        "usage: dremin-permission-resolver --output FILE --namespace NS --platform NAME "
        "[--expect-keys N] --definitions FILE... --capabilities FILE..."};
  }
  return options;
}

// The checked definitions and capabilities, resolved for the platform.
dremin::Result<dremin::permissions::PagePermissions> resolve_permissions(const Options& options) {
  auto namespaces = dremin::permissions::load_definitions(options.definitions);
  if (!namespaces) return namespaces.error();
  auto sources = dremin::permissions::load_capabilities(options.capabilities);
  if (!sources) return sources.error();
  auto grants = dremin::permissions::resolve(*namespaces, *sources, options.platform);
  if (!grants) return grants.error();
  if (options.expect_keys && grants->allowed_commands.size() != *options.expect_keys) {
    return dremin::Error{"the capabilities grant " +
                         std::to_string(grants->allowed_commands.size()) +
                         " command keys, expected " + std::to_string(*options.expect_keys)};
  }
  dremin::permissions::PagePermissions permissions;
  permissions.namespaces = std::move(*namespaces);
  permissions.grants = std::move(*grants);
  return permissions;
}

// Writes `source` to `output`, leaving an unchanged file alone so that its object is not
// rebuilt.
int run(std::span<const std::string_view> args) {
  auto options = parse_options(args);
  if (!options) return failure(options.error().message);
  auto permissions = resolve_permissions(*options);
  if (!permissions) return failure(permissions.error().message);
  std::string from;
  for (const auto& file : options->capabilities) {
    from += (from.empty() ? "" : ", ") + file.filename().string();
  }
  const std::string source =
      dremin::permissions::emit_cpp(*permissions, options->cpp_namespace, from);
  auto written = dremin::tools::write_if_changed(options->output, source);
  if (!written) return failure(written.error().message);
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  return dremin::tools::run_tool(kTool, argc, argv, run);
}
