// A Dremin application whose page uses the desktop: the clipboard, a notification, a message
// dialog and file dialogs. The page reports each step through the command `step`, which this
// app prints as one line "step <name>: <value as JSON>" on standard output, at once; the
// driver (run_desktop_app.py) answers the dialogs as they appear. The command `fixture` gives
// the page the paths the driver chose.
#include <cstdlib>
#include <string>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "dremin_test/desktop_page/asset_bundle.hpp"
#include "dremin_test/desktop_page/page_permissions.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

std::string environment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before threads
  return value == nullptr ? std::string{} : std::string{value};
}

bool handle(dremin::CommandRequest request) {
  const json fixture{{"openPath", environment("DESKTOP_OPEN_PATH")},
                     {"saveFolder", environment("DESKTOP_SAVE_FOLDER")}};
  return test_app::answer_fixture_and_steps(std::move(request), fixture);
}

}  // namespace

int main() {
  auto context = test_app::one_window("vn.example.dremin-desktop", "desktop");
  context.permissions = dremin_test::desktop_page::make_page_permissions();
  context.assets = dremin_test::desktop_page::make_asset_bundle();
  context.config.globalScriptInterface = true;
  context.global_scripts = {dremin::scripts::kGlobalInterface};
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  test_app::run(std::move(builder), std::move(context));
}
