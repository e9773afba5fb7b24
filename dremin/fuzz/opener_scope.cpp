// The opener's URL and path scopes. Input, separated by newlines: the address (URL or path),
// a glob for a command scope entry, its program condition ("true", "false", "null", or a
// program name) and the program the call names (absent when the line is missing). Each
// address is judged against the fixture capability's scope alone, and again with the command
// scope from the input as an allow entry and as a deny entry.
#include <optional>
#include <string>

#include "core/opener_scope.hpp"
#include "fuzz_fixture/page_permissions.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace dremin;
using nlohmann::json;

json program_condition(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  if (text == "null") return nullptr;
  return std::string{text};
}

void judge(const Scope& global, const std::optional<PermissionGrant>& grant,
           std::string_view address, const std::optional<std::string>& program) {
  const std::string with = program ? " with " + *program : "";
  if (auto url = opener::check_url_scope(global, grant, address, program)) {
    // What is opened is the address, with at most its scheme folded to lower case.
    DREMIN_FUZZ_EXPECT(url->size() == address.size());
    for (const char c : *url) {
      DREMIN_FUZZ_EXPECT(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
  } else {
    DREMIN_FUZZ_EXPECT(url.error().message ==
                       "Not allowed to open url " + std::string{address} + with);
  }
  if (auto path = opener::check_path_scope(global, grant, address, program)) {
    DREMIN_FUZZ_EXPECT(path->size() == address.size());
  } else {
    DREMIN_FUZZ_EXPECT(path.error().message ==
                       "Not allowed to open path " + std::string{address} + with);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scope global =
      dremin::read_scope(*find_global_scope(fuzz_fixture::make_page_permissions(), "opener"));
  static const Scope none;

  const auto [address, rest] = fuzz::split_once(fuzz::text_of(data, size), '\n');
  const auto [glob, rest2] = fuzz::split_once(rest, '\n');
  const auto [condition, program_line] = fuzz::split_once(rest2, '\n');
  const std::optional<std::string> program = rest2.find('\n') == std::string_view::npos
                                                 ? std::nullopt
                                                 : std::optional<std::string>{program_line};

  judge(global, std::nullopt, address, program);
  const json entry_url{{"url", std::string{glob}}, {"app", program_condition(condition)}};
  const json entry_path{{"path", std::string{glob}}, {"app", program_condition(condition)}};
  judge(global, PermissionGrant{{entry_url, entry_path}, {}}, address, program);
  judge(none, PermissionGrant{{entry_url, entry_path}, {}}, address, program);
  judge(global, PermissionGrant{{}, {entry_url, entry_path}}, address, program);
  return 0;
}
