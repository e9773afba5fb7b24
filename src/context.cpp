#include "context.hpp"

#include <memory>
#include <string_view>

#include "dremin/icon.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "or_fatal.hpp"
// Made at build time from dist/ and from capabilities/.
#include "ravo/generated/asset_bundle.hpp"
#include "ravo/generated/page_permissions.hpp"

namespace ravo {
namespace {

constexpr std::string_view kWindowTitle = "Talvenor ravo";
constexpr std::string_view kDevServerUrl = "http://localhost:1420/";
constexpr std::string_view kFrontEndDirectory = "../dist";

constexpr std::string_view kAuthors = "you";
constexpr std::string_view kDescription = "A Dremin App";
constexpr std::string_view kPackageName = "app-ravo";

dremin::WindowConfig main_window() {
  // Every other field keeps the shell's default.
  dremin::WindowConfig window;
  window.label = "main";
  window.url = dremin::WebviewUrl{dremin::WebviewUrl::Kind::App, "index.html"};
  window.width = 800;
  window.height = 600;
  window.title = std::string{kWindowTitle};
  return window;
}

dremin::BundleConfig packaging() {
  dremin::BundleConfig bundle;
  bundle.active = true;
  bundle.targets = "all";
  bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                 "icons/icon.ico"};
  bundle.macOSMinimumSystemVersion = "10.13";
  bundle.iOSMinimumSystemVersion = "15.0";
  bundle.packageRelease = "1";
  return bundle;
}

}  // namespace

dremin::AppContext build_app_context() {
  dremin::AppContext context;
  dremin::AppConfig& config = context.config;

  // 1. Identity.
  config.productName = std::string{kProductName};
  config.version = std::string{kVersion};
  config.identifier = std::string{kIdentifier};
  // 2. The window list.
  config.windows.push_back(main_window());
  config.security = dremin::SecurityConfig{};
  config.globalScriptInterface = true;
  // 3. The development server, used only by development runs.
  config.devServerUrl = or_fatal(dremin::Url::parse(kDevServerUrl));
  // 4. Build and packaging settings, which the running program never reads.
  config.frontEndDirectory = std::string{kFrontEndDirectory};
  config.bundle = packaging();
  // 5. The front end.
  context.assets = generated::make_asset_bundle();
  // 6. The default window icon.
  context.default_window_icon = dremin::load_default_window_icon();
  // 7. The package identity.
  context.package = dremin::PackageIdentity{
      .name = std::string{kProductName},
      .version = or_fatal(dremin::SemVer::parse(kVersion)),
      .authors = kAuthors,
      .description = kDescription,
      .packageName = kPackageName,
  };
  // 8. The page permissions.
  context.permissions = generated::make_page_permissions();
  // 9. The global script texts.
  context.global_scripts = {dremin::scripts::kGlobalInterface, dremin::scripts::kOpenerInterface};
  return context;
}

}  // namespace ravo
