// The entry point: the app's identity, its window, the page and its permissions (made at build
// time from page/ and capabilities/), and its commands.
#include <string_view>
#include <utility>

#include "dremin/app.hpp"
#include "dremin/context_builder.hpp"
#include "dremin/runtime.hpp"
#include "dremin/url.hpp"
#include "greeting.hpp"
// Made at build time from page/ and capabilities/.
#include "app/generated/asset_bundle.hpp"
#include "app/generated/page_permissions.hpp"

namespace {

constexpr std::string_view kName = "@NAME_STRING@";
constexpr std::string_view kIdentifier = "@IDENTIFIER@";
// What a development run shows with DREMIN_DEV=1, when it answers (see README.md).
constexpr std::string_view kDevServerUrl = "http://127.0.0.1:5173/";
// Whether this is a development build, as the build says (the debug preset's).
constexpr bool kDevelopmentBuild = APP_DEVELOPMENT != 0;

}  // namespace

int main() {
  dremin::set_current_thread_name("main");
  dremin::ContextBuilder parts{std::string{kName}, APP_VERSION, std::string{kIdentifier}};
  parts.window(dremin::ContextBuilder::app_window("main", std::string{kName}))
      .assets(app::generated::make_asset_bundle())
      .permissions(app::generated::make_page_permissions())
      .global_interface();
  auto dev_server = dremin::Url::parse(kDevServerUrl);
  if (!dev_server) dremin::fatal("the development server's address: " + dev_server.error().message);
  parts.config().devServerUrl = std::move(*dev_server);
  auto context = parts.build();
  if (!context) dremin::fatal("cannot build the app's context: " + context.error().message);

  auto builder = dremin::Builder::with_defaults();
  builder.development(kDevelopmentBuild);
  app::add_commands(builder);
  const dremin::Error error = std::move(builder).run(std::move(*context));
  dremin::fatal("error while running the app: " + error.message);
}
