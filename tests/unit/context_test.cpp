// The compiled-in configuration as the context builder assembles it.
#include <gtest/gtest.h>

#include "context.hpp"

namespace {

// Builds the application context anew in each test and compares it with literal values: identity
// and package data first, then the single window, then the security, development server and bundle
// settings. Because the expected values are written out here, a deliberate change to the
// configuration has to be repeated in these tests. The tests share no state and can run in any
// order.
TEST(AppContext, CarriesTheIdentityOfTalvenorRavo) {
  const dremin::AppContext context = ravo::build_app_context();
  const dremin::AppConfig& config = context.config;
  EXPECT_EQ(config.productName, "Talvenor Ravo");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "vn.kelvo.dremin.ravo");
  EXPECT_FALSE(config.mainBinaryName.has_value());
  EXPECT_TRUE(config.globalScriptInterface);
  EXPECT_FALSE(config.trayIcon.has_value());
  EXPECT_TRUE(config.facilitySettings.empty());

  EXPECT_EQ(context.package.name, "Talvenor Ravo");
  // The version is held twice, as text in the configuration and as a SemVer in the package data;
  // both checks have to change together.
  EXPECT_EQ(context.package.version, (dremin::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(context.package.authors, "you");
  EXPECT_EQ(context.package.description, "A Dremin App");
  EXPECT_EQ(context.package.packageName, "app-ravo");
}

TEST(AppContext, HasOneWindowWithTheShellDefaultsAndItsTitle) {
  const dremin::AppContext context = ravo::build_app_context();
  // The assertion ends the test on a wrong count, because front() of an empty vector is undefined.
  ASSERT_EQ(context.config.windows.size(), 1U);
  const dremin::WindowConfig& window = context.config.windows.front();
  dremin::WindowConfig expected;     // the shell's defaults...
  expected.title = "Talvenor ravo";  // ...except the title
  EXPECT_EQ(window.label, "main");
  // The window title has a lower-case r where productName has a capital one, so neither value can
  // stand in for the other.
  EXPECT_EQ(window.title, "Talvenor ravo");
  EXPECT_EQ(window.url, (dremin::WebviewUrl{dremin::WebviewUrl::Kind::App, "index.html"}));
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_TRUE(window.create && window.resizable && window.maximizable && window.minimizable &&
              window.closable && window.decorations && window.visible && window.focus &&
              window.focusable && window.shadow && window.dragDropEnabled);
  EXPECT_FALSE(window.center || window.alwaysOnTop || window.alwaysOnBottom || window.skipTaskbar ||
               window.fullscreen || window.maximized || window.transparent || window.incognito ||
               window.javascriptDisabled);
  EXPECT_FALSE(window.x || window.y || window.minWidth || window.maxWidth || window.theme ||
               window.userAgent || window.devtools || window.backgroundColor || window.parent);
  // Compared with a default-constructed WindowConfig, so this check follows the shell's default,
  // while the size and flag checks above pin fixed values.
  EXPECT_EQ(window.scrollBarStyle, expected.scrollBarStyle);
}

TEST(AppContext, SecurityAndBuildSettings) {
  const dremin::AppContext context = ravo::build_app_context();
  const dremin::SecurityConfig& security = context.config.security;
  EXPECT_FALSE(security.contentSecurityPolicy || security.devContentSecurityPolicy ||
               security.headers);
  EXPECT_FALSE(security.freezePrototype);
  EXPECT_EQ(security.pattern, dremin::Pattern::Brownfield);
  EXPECT_FALSE(security.localFileProtocol);
  EXPECT_TRUE(security.capabilities.empty());

  // Must hold before the port and path are read through the optional.
  ASSERT_TRUE(context.config.devServerUrl.has_value());
  EXPECT_EQ(context.config.devServerUrl->port, 1420);
  EXPECT_EQ(context.config.devServerUrl->path, "/");
  EXPECT_EQ(context.config.frontEndDirectory, "../dist");
  EXPECT_EQ(
      context.config.bundle.icon,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(context.config.bundle.macOSMinimumSystemVersion, "10.13");
  EXPECT_EQ(context.config.bundle.iOSMinimumSystemVersion, "15.0");
  EXPECT_EQ(context.config.bundle.packageRelease, "1");
  // Only the number of scripts is checked here, not their order or content.
  EXPECT_EQ(context.global_scripts.size(), 2U);
}

}  // namespace
