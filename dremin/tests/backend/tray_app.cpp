// A Dremin application whose page puts icons in the tray. The page reports each step through
// the command `step`, which this app prints as one line "step <name>: <value as JSON>" on
// standard output, at once; the command `fixture` tells the page whether the driver
// (run_tray_app.py) started a tray host on the bus (TRAY_HOST=1).
#include <cstdlib>
#include <string>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "dremin_test/tray_page/asset_bundle.hpp"
#include "dremin_test/tray_page/page_permissions.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

bool handle(dremin::CommandRequest request) {
  const char* host = std::getenv("TRAY_HOST");  // NOLINT(concurrency-mt-unsafe)
  const json fixture{{"host", host != nullptr && std::string{host} == "1"}};
  return test_app::answer_fixture_and_steps(std::move(request), fixture);
}

}  // namespace

int main() {
  auto context = test_app::one_window("vn.example.dremin-tray", "tray");
  context.permissions = dremin_test::tray_page::make_page_permissions();
  context.assets = dremin_test::tray_page::make_asset_bundle();
  context.config.globalScriptInterface = true;
  context.global_scripts = {dremin::scripts::kGlobalInterface};
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  test_app::run(std::move(builder), std::move(context));
}
