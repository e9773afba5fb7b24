// A Dremin application whose page puts icons in the tray. The page reports each step through
// the command `step`, which this app prints as one line "step <name>: <value as JSON>" on
// standard output, at once; the command `fixture` tells the page whether the driver
// (run_tray_app.py) started a tray host on the bus (TRAY_HOST=1).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "dremin_test/tray_page/asset_bundle.hpp"
#include "dremin_test/tray_page/page_permissions.hpp"

namespace {

using nlohmann::json;

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  if (request.command == "fixture") {
    const char* host = std::getenv("TRAY_HOST");  // NOLINT(concurrency-mt-unsafe)
    request.reply.send(
        dremin::CommandReply::success(json{{"host", host != nullptr && std::string{host} == "1"}}));
    return true;
  }
  if (request.command == "step" && args != nullptr) {
    std::printf("step %s: %s\n", args->value("name", "").c_str(),
                args->value("value", json()).dump().c_str());
    std::fflush(stdout);
    request.reply.send(dremin::CommandReply::success(nullptr));
    if (args->value("name", "") == "done") {
      dremin::exit_process(0);
    }
    return true;
  }
  request.reply.release();
  return false;
}

}  // namespace

int main() {
  dremin::AppContext context;
  context.config.identifier = "vn.example.dremin-tray";
  dremin::WindowConfig window;
  window.label = "main";
  window.title = "tray";
  context.config.windows = {window};
  context.permissions = dremin_test::tray_page::make_page_permissions();
  context.assets = dremin_test::tray_page::make_asset_bundle();
  context.config.globalScriptInterface = true;
  context.global_scripts = {dremin::scripts::kGlobalInterface};
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  dremin::fatal("error while running the application: " +
                std::move(builder).run(std::move(context)).message);
}
