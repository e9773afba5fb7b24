// The start-up check of the configuration against what the Win32 backend acts on: the window
// fields it handles pass, the others (the web view's among them) are refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/backend.hpp"
#include "core/config_support.hpp"

namespace {

dremin::SettingSet win32_honoured() {
  // Built on the first call and then shared by the tests in this process, so the native backend is
  // created once.
  static const std::unique_ptr<dremin::Backend> backend = dremin::make_native_backend();
  return backend->honoured_settings();
}

// The smallest configuration these tests need: an identifier and one default window, which error
// messages call "main".
dremin::AppConfig one_window() {
  dremin::AppConfig config;
  config.identifier = "vn.example.app";
  config.windows = {dremin::WindowConfig{}};
  return config;
}

// Checks one direction only: a name the backend honours but the check doesn't know, such as a
// misspelt one, fails here. Checked fields that the backend doesn't honour are expected and aren't
// reported.
TEST(Win32ConfigSupport, EveryHonouredNameIsACheckedField) {
  const auto fields = dremin::checked_setting_fields();
  for (const std::string_view name : win32_honoured().names()) {
    EXPECT_TRUE(std::ranges::any_of(fields, [&](const auto& field) { return field.name == name; }))
        << name;
  }
}

TEST(Win32ConfigSupport, TheWindowFieldsItHandlesPassAndTheOthersAreRefused) {
  struct Case {
    const char* field;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*set)(dremin::WindowConfig&);
    bool honoured;
  };
  const Case cases[] = {
      {"center", [](dremin::WindowConfig& w) { w.center = true; }, true},
      {"minWidth", [](dremin::WindowConfig& w) { w.minWidth = 200; }, true},
      {"decorations", [](dremin::WindowConfig& w) { w.decorations = false; }, true},
      {"skipTaskbar", [](dremin::WindowConfig& w) { w.skipTaskbar = true; }, true},
      {"windowClassname", [](dremin::WindowConfig& w) { w.windowClassname = "Ravo"; }, true},
      {"noRedirectionBitmap", [](dremin::WindowConfig& w) { w.noRedirectionBitmap = true; }, true},
      {"backgroundColor", [](dremin::WindowConfig& w) { w.backgroundColor = dremin::Color{}; },
       true},
      {"fullscreen", [](dremin::WindowConfig& w) { w.fullscreen = true; }, false},
      {"transparent", [](dremin::WindowConfig& w) { w.transparent = true; }, false},
      {"userAgent", [](dremin::WindowConfig& w) { w.userAgent = "Ravo/1"; }, false},
      {"devtools", [](dremin::WindowConfig& w) { w.devtools = true; }, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh configuration, so a refused field can't carry over and the
    // error can only concern the field just set.
    dremin::AppConfig config = one_window();
    c.set(config.windows.front());
    const dremin::Status checked = dremin::check_config_support(config, win32_honoured());
    if (c.honoured) {
      EXPECT_TRUE(checked) << c.field;
    } else {
      // ASSERT rather than EXPECT, as error() may be read only when the check failed; a wrongly
      // accepted field ends the whole test and skips the later cases.
      ASSERT_FALSE(checked) << c.field;
      // The full text is compared, so for userAgent it must read "windows[main].userAgent is not
      // supported on this platform".
      EXPECT_EQ(checked.error().message,
                "windows[main]." + std::string{c.field} + " is not supported on this platform");
    }
  }
}

// The web view's policy acts on both security settings: the download decision and where the
// main frame may go.
TEST(Win32ConfigSupport, TheSecuritySettingsItActsOnPass) {
  dremin::AppConfig config = one_window();
  // Both settings go into one configuration, so refusing either fails the test, and the printed
  // message tells which.
  config.security.allowDownloads = true;
  config.security.navigationOrigins = {"https://docs.example.com"};
  const dremin::Status checked = dremin::check_config_support(config, win32_honoured());
  EXPECT_TRUE(checked) << (checked ? "" : checked.error().message);
}

}  // namespace
