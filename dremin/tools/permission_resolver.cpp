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
#include <string>
#include <vector>

#include "permission_resolver.hpp"

namespace {

constexpr std::string_view kTool = "dremin-permission-resolver";

int failure(std::string_view message) {
  std::cerr << kTool << ": error: " << message << '\n';
  return EXIT_FAILURE;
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
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

int run(const std::vector<std::string_view>& args) {
  std::filesystem::path output;
  std::string cpp_namespace;
  std::string platform;
  std::optional<std::size_t> expect_keys;
  std::vector<std::filesystem::path> definitions;
  std::vector<std::filesystem::path> capabilities;
  std::vector<std::filesystem::path>* list = nullptr;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--definitions") {
      list = &definitions;
    } else if (arg == "--capabilities") {
      list = &capabilities;
    } else if (arg == "--output" || arg == "--namespace" || arg == "--platform" ||
               arg == "--expect-keys") {
      const auto text = value();
      if (!text) return failure(std::string{arg} + " needs a value");
      if (arg == "--output") output = *text;
      if (arg == "--namespace") cpp_namespace = *text;
      if (arg == "--platform") platform = *text;
      if (arg == "--expect-keys") {
        const auto count = parse_count(*text);
        if (!count) return failure(std::string{arg} + " needs a number");
        expect_keys = *count;
      }
      list = nullptr;
    } else if (list != nullptr && !arg.starts_with("--")) {
      list->emplace_back(arg);
    } else {
      return failure("unexpected argument " + std::string{arg});
    }
  }
  if (output.empty() || cpp_namespace.empty() || platform.empty() || definitions.empty() ||
      capabilities.empty()) {
    return failure(
        "usage: dremin-permission-resolver --output FILE --namespace NS --platform NAME "
        "[--expect-keys N] --definitions FILE... --capabilities FILE...");
  }

  auto namespaces = dremin::permissions::load_definitions(definitions);
  if (!namespaces) return failure(namespaces.error().message);

  auto sources = dremin::permissions::load_capabilities(capabilities);
  if (!sources) return failure(sources.error().message);
  auto grants = dremin::permissions::resolve(*namespaces, *sources, platform);
  if (!grants) return failure(grants.error().message);
  if (expect_keys && grants->allowed_commands.size() != *expect_keys) {
    return failure("the capabilities grant " + std::to_string(grants->allowed_commands.size()) +
                   " command keys, expected " + std::to_string(*expect_keys));
  }

  std::string from;
  for (const auto& file : capabilities) {
    from += (from.empty() ? "" : ", ") + file.filename().string();
  }
  dremin::PagePermissions permissions;
  permissions.namespaces = std::move(*namespaces);
  permissions.grants = std::move(*grants);
  const std::string source = dremin::permissions::emit_cpp(permissions, cpp_namespace, from);

  // Leave an unchanged file alone so that its object is not rebuilt.
  {
    std::ifstream existing(output, std::ios::binary);
    if (existing) {
      const std::string current{std::istreambuf_iterator<char>(existing),
                                std::istreambuf_iterator<char>()};
      if (current == source) return EXIT_SUCCESS;
    }
  }
  std::filesystem::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) return failure("cannot write " + output.string());
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}
