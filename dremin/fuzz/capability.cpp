// The capability resolver on arbitrary documents: each input is read as a capability file
// (one capability or a list) and resolved against Dremin's real permission definitions; the
// grants it yields are written out as C++ and consulted by the permission check. The same
// document is also read as a permission definition and checked together with the real ones.
#include <filesystem>
#include <string>
#include <vector>

#include "dremin/acl.hpp"
#include "fuzz_support.hpp"
#include "permission_resolver.hpp"
#include "permission_table_store.hpp"

namespace {

using namespace dremin;
using dremin::permissions::PagePermissions;
using dremin::permissions::PermissionNamespace;
using dremin_test::PermissionTableStore;
using nlohmann::json;

const std::vector<PermissionNamespace>& definitions() {
  static const std::vector<PermissionNamespace> namespaces = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(DREMIN_PERMISSION_DEFINITIONS_DIR)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::ranges::sort(files);
    auto loaded = permissions::load_definitions(files);
    if (!loaded) fuzz::invariant_broken("the permission definitions do not load");
    return std::move(loaded).value();
  }();
  return namespaces;
}

void consult(const PagePermissions& page) {
  const PermissionTableStore store{page};
  const CallSite sites[] = {
      {.origin = "dremin://localhost", .local_origin = true, .window_label = "main"},
      {.origin = "https://app.example.com", .local_origin = false, .window_label = "other"},
  };
  int checked = 0;
  for (const auto& [key, entries] : page.grants.allowed_commands) {
    if (++checked > 8) break;
    for (const CallSite& site : sites) {
      const AclDecision decision = check_command(store.tables(), key, site);
      DREMIN_FUZZ_EXPECT(decision.allowed == decision.refusal.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& namespaces = definitions();
  const json document = json::parse(data, data + size, nullptr, false);
  if (document.is_discarded()) return 0;

  auto grants = permissions::resolve(namespaces, {{"fuzz.json", document}}, "linux");
  if (grants) {
    const PagePermissions page{namespaces, std::move(grants).value(), false};
    const std::string source = permissions::emit_cpp(page, "fuzz", "fuzz.json");
    DREMIN_FUZZ_EXPECT(!source.empty());
    consult(page);
  } else {
    DREMIN_FUZZ_EXPECT(!grants.error().message.empty());
  }

  if (auto definition = permissions::parse_definition(document, "fuzz.json")) {
    std::vector<PermissionNamespace> all = namespaces;
    all.push_back(std::move(definition).value());
    auto checked = permissions::check_definitions(std::move(all));
    if (!checked) DREMIN_FUZZ_EXPECT(!checked.error().message.empty());
  }
  return 0;
}
