// A short way to an AppContext for applications that need only the usual parts: identity,
// windows, the front-end bundle, the page permissions and the shell's global scripts.
//
//   auto context = dremin::ContextBuilder{"Notes", "0.1.0", "vn.example.notes"}
//                      .window(dremin::ContextBuilder::app_window("main", "Notes"))
//                      .assets(notes::generated::make_asset_bundle())
//                      .permissions(notes::generated::make_page_permissions())
//                      .global_interface()
//                      .build();   // Result<AppContext>: a version that is not semver fails
//
// An application that needs any other field of AppConfig sets it through config() or builds
// the AppContext itself, step by step.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dremin/acl.hpp"
#include "dremin/assets.hpp"
#include "dremin/config.hpp"
#include "dremin/context.hpp"
#include "dremin/permission_tables.hpp"
#include "dremin/result.hpp"

namespace dremin {

class ContextBuilder {
 public:
  // The product name, its version (a semantic version) and the reverse-domain identifier.
  ContextBuilder(std::string product_name, std::string version, std::string identifier);

  // A window that loads `page` of the application's bundle, with the shell's defaults otherwise.
  static WindowConfig app_window(std::string label, std::string title,
                                 std::string page = "index.html");

  // Adds a window; windows are created in the order added.
  ContextBuilder& window(WindowConfig window);
  ContextBuilder& assets(std::unique_ptr<AssetProvider> assets);
  // The tables must outlive the application (compiled-in constants, as the build makes them).
  ContextBuilder& permissions(const PermissionTables& permissions);
  // The shell's global interface (window.__DREMIN__) and the opener's, on every local page.
  ContextBuilder& global_interface();
  // Adds a script of the application's own to every local page, after the global interface.
  // The text must outlive the application (a compiled-in constant).
  ContextBuilder& global_script(std::string_view text);
  ContextBuilder& default_window_icon(std::optional<Icon> icon);
  // The package's descriptive texts; they must outlive the application.
  ContextBuilder& package_texts(std::string_view authors, std::string_view description,
                                std::string_view package_name);
  // Any other setting of the configuration.
  AppConfig& config() { return context_.config; }

  // Hands the context over; the builder is spent afterwards.
  Result<AppContext> build();

 private:
  AppContext context_;
  std::string version_;
};

}  // namespace dremin
