// The short way to an AppContext: what it fills in, and what it refuses.
#include <gtest/gtest.h>

#include "dremin/context_builder.hpp"
#include "dremin/scripts/page_scripts.hpp"

namespace {

// The application's own script, kept as a constant so that its place in the final script list can
// be checked.
constexpr std::string_view kAppScript = "window.appReady = true;";

TEST(ContextBuilder, FillsTheUsualParts) {
  // Static storage keeps the tables valid for the whole run, so the context may refer to them
  // without owning them. The flag is set to true so that its arrival in the context can be seen.
  static constexpr dremin::PermissionTables permissions{.allowed_commands = {},
                                                        .denied_commands = {},
                                                        .command_scopes = {},
                                                        .global_scopes = {},
                                                        .namespaces = {},
                                                        .app_commands_need_grants = true};
  auto built = dremin::ContextBuilder{"Notes", "0.2.1", "vn.example.notes"}
                   .window(dremin::ContextBuilder::app_window("main", "Notes"))
                   .window(dremin::ContextBuilder::app_window("help", "Help", "help.html"))
                   .assets(std::make_unique<dremin::AssetBundle>())
                   .permissions(permissions)
                   .global_script(kAppScript)
                   .global_interface()
                   .package_texts("someone", "A small app", "notes")
                   .build();
  // Stops the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(built) << built.error().message;
  const dremin::AppContext& context = *built;
  EXPECT_EQ(context.config.productName, "Notes");
  EXPECT_EQ(context.config.version, "0.2.1");
  EXPECT_EQ(context.config.identifier, "vn.example.notes");
  ASSERT_EQ(context.config.windows.size(), 2u);
  EXPECT_EQ(context.config.windows[0].label, "main");
  EXPECT_EQ(context.config.windows[0].title, "Notes");
  // The first window was given no page, so index.html is the default; the second names help.html.
  EXPECT_EQ(context.config.windows[0].url,
            (dremin::WebviewUrl{dremin::WebviewUrl::Kind::App, "index.html"}));
  EXPECT_EQ(context.config.windows[1].url.value, "help.html");
  // app_window changes only what it is given, so the size stays that of a default WindowConfig.
  EXPECT_EQ(context.config.windows[1].width, dremin::WindowConfig{}.width);
  EXPECT_TRUE(context.config.globalScriptInterface);
  // The order is fixed: the built-in scripts come first and the application's last, although
  // global_script was called before global_interface. The application's script can therefore rely
  // on the interfaces being present.
  EXPECT_EQ(context.global_scripts,
            (std::vector<std::string_view>{dremin::scripts::kGlobalInterface,
                                           dremin::scripts::kOpenerInterface, kAppScript}));
  // The name and version given once to the constructor must fill both the configuration and the
  // package details.
  EXPECT_EQ(context.package.name, "Notes");
  EXPECT_EQ(context.package.version, *dremin::SemVer::parse("0.2.1"));
  EXPECT_EQ(context.package.authors, "someone");
  EXPECT_EQ(context.package.packageName, "notes");
  EXPECT_TRUE(context.permissions.app_commands_need_grants);
  EXPECT_FALSE(context.default_window_icon);
}

TEST(ContextBuilder, RefusesWhatCannotRun) {
  // Construction itself does not fail; a bad version is reported by build().
  auto bad_version = dremin::ContextBuilder{"Notes", "one", "vn.example.notes"}.build();
  ASSERT_FALSE(bad_version);
  // Only the start is compared, since the rest of the text is the parser's own reason.
  EXPECT_TRUE(
      bad_version.error().message.starts_with("the version `one` is not a semantic version: "))
      << bad_version.error().message;
  // A null bundle is accepted by the setter and refused when building.
  auto no_bundle =
      dremin::ContextBuilder{"Notes", "1.0.0", "vn.example.notes"}.assets(nullptr).build();
  ASSERT_FALSE(no_bundle);
  EXPECT_EQ(no_bundle.error().message, "the application has no front-end bundle");
}

}  // namespace
