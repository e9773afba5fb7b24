// A Dremin application for the hosting tests whose native code runs scripts in its page: the
// page's call "run" {body, args} has native code run `body` with dremin::eval, and is answered
// with the outcome, {"value": the result} or {"error": its text}; the call "open" {label, body}
// has it open a window of that label and run `body` there at once, answered the same way. It
// is built for development,
// so that it shows a development server's pages when one is asked for. Its window's background
// colour is what DREMIN_TEST_BACKGROUND says ("<red>,<green>,<blue>,<alpha>"); none without it.
// Its page may change how the system shows and sizes its window (script_host_capability.json).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "dremin/app.hpp"
#include "dremin/page.hpp"
#include "dremin/runtime.hpp"
#include "dremin/windows.hpp"
#include "webview2_host_test/script_page/asset_bundle.hpp"
#include "webview2_host_test/script_page/page_permissions.hpp"

namespace {

using nlohmann::json;

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  if ((request.command != "run" && request.command != "open") || args == nullptr ||
      !args->contains("body") || !(*args)["body"].is_string()) {
    request.reply.release();
    return false;
  }
  auto reply = std::make_shared<dremin::ReplyChannel>(std::move(request.reply));
  std::string window = "main";
  if (request.command == "open") {
    dremin::WindowConfig config;
    config.label = window = args->value("label", std::string{});
    config.title = window;
    if (auto opened = dremin::create_window(config); !opened) {
      reply->send(dremin::CommandReply::success(json{{"error", opened.error().message}}));
      return true;
    }
  }
  dremin::eval(
      window, (*args)["body"].get<std::string>(), args->value("args", json()),
      [reply](dremin::Result<json> outcome) {
        reply->send(dremin::CommandReply::success(
            outcome ? json{{"value", *outcome}} : json{{"error", outcome.error().message}}));
      });
  return true;
}

}  // namespace

int main() {
  dremin::AppContext context;
  context.config.identifier = "vn.example.dremin-script-host";
  dremin::WindowConfig window;
  window.label = "main";
  window.title = "scripts";
  if (const char* background = std::getenv("DREMIN_TEST_BACKGROUND")) {
    unsigned red = 0;
    unsigned green = 0;
    unsigned blue = 0;
    unsigned alpha = 0;
    if (std::sscanf(background, "%u,%u,%u,%u", &red, &green, &blue, &alpha) == 4) {
      window.backgroundColor =
          dremin::Color{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                        static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(alpha)};
    }
  }
  context.config.windows = {window};
  context.assets = webview2_host_test::script_page::make_asset_bundle();
  context.permissions = webview2_host_test::script_page::make_page_permissions();
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  builder.development(true);
  dremin::fatal("error while running the application: " +
                std::move(builder).run(std::move(context)).message);
}
