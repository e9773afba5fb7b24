// The start-up check of the configuration against what this platform's backend acts on: every
// checked field, set alone to something other than its default, is either accepted (the core
// or the backend acts on it) or refused with its exact message.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/backend.hpp"
#include "core/config_support.hpp"

namespace dremin {
namespace {

// One row of the table: the name, a change that moves that field alone off its default, and
// whether the Linux backend together with the core is expected to act on it.
struct Case {
  // Must equal the name in checked_setting_fields, since the tests compare the two sets and look
  // rows up by it. Application fields inside a group carry it as a prefix, as in security.headers.
  std::string_view field;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work
  // from the config they are given.
  void (*set)(AppConfig&);
  // False means that the check must refuse the field by name, not that it is ignored.
  bool honoured_on_linux;
};

// Needs at least one window, because front() on an empty vector is undefined. default_config
// supplies it.
WindowConfig& main_window(AppConfig& config) {
  return config.windows.front();
}

// One case per checked field, in the order of config.hpp.
const Case kCases[] = {
    {"label", [](AppConfig& c) { main_window(c).label = "other"; }, true},
    {"create", [](AppConfig& c) { main_window(c).create = false; }, true},
    {"url",
     [](AppConfig& c) {
       // Sets the kind together with the value, so the window points at an outside page instead of
       // one from the application's bundle.
       main_window(c).url = {WebviewUrl::Kind::External, "https://a.vn/"};
     },
     true},
    {"userAgent", [](AppConfig& c) { main_window(c).userAgent = "Ravo/1"; }, true},
    {"dragDropEnabled", [](AppConfig& c) { main_window(c).dragDropEnabled = false; }, true},
    {"center", [](AppConfig& c) { main_window(c).center = true; }, true},
    {"x", [](AppConfig& c) { main_window(c).x = 10; }, true},
    {"y", [](AppConfig& c) { main_window(c).y = 10; }, true},
    {"width", [](AppConfig& c) { main_window(c).width = 300; }, true},
    {"height", [](AppConfig& c) { main_window(c).height = 200; }, true},
    {"minWidth", [](AppConfig& c) { main_window(c).minWidth = 100; }, true},
    {"minHeight", [](AppConfig& c) { main_window(c).minHeight = 100; }, true},
    {"maxWidth", [](AppConfig& c) { main_window(c).maxWidth = 1000; }, true},
    {"maxHeight", [](AppConfig& c) { main_window(c).maxHeight = 1000; }, true},
    {"preventOverflow", [](AppConfig& c) { main_window(c).preventOverflow = true; }, true},
    {"resizable", [](AppConfig& c) { main_window(c).resizable = false; }, true},
    {"maximizable", [](AppConfig& c) { main_window(c).maximizable = false; }, true},
    {"minimizable", [](AppConfig& c) { main_window(c).minimizable = false; }, true},
    {"closable", [](AppConfig& c) { main_window(c).closable = false; }, true},
    {"title", [](AppConfig& c) { main_window(c).title = "Ravo"; }, true},
    {"fullscreen", [](AppConfig& c) { main_window(c).fullscreen = true; }, true},
    {"focus", [](AppConfig& c) { main_window(c).focus = false; }, true},
    {"focusable", [](AppConfig& c) { main_window(c).focusable = false; }, true},
    {"transparent", [](AppConfig& c) { main_window(c).transparent = true; }, true},
    {"maximized", [](AppConfig& c) { main_window(c).maximized = true; }, true},
    {"visible", [](AppConfig& c) { main_window(c).visible = false; }, true},
    {"decorations", [](AppConfig& c) { main_window(c).decorations = false; }, true},
    {"alwaysOnBottom", [](AppConfig& c) { main_window(c).alwaysOnBottom = true; }, true},
    {"alwaysOnTop", [](AppConfig& c) { main_window(c).alwaysOnTop = true; }, true},
    {"visibleOnAllWorkspaces", [](AppConfig& c) { main_window(c).visibleOnAllWorkspaces = true; },
     true},
    {"contentProtected", [](AppConfig& c) { main_window(c).contentProtected = true; }, false},
    {"skipTaskbar", [](AppConfig& c) { main_window(c).skipTaskbar = true; }, true},
    {"windowClassname", [](AppConfig& c) { main_window(c).windowClassname = "Ravo"; }, false},
    {"noRedirectionBitmap", [](AppConfig& c) { main_window(c).noRedirectionBitmap = true; }, false},
    {"theme", [](AppConfig& c) { main_window(c).theme = Theme::Dark; }, true},
    {"titleBarStyle", [](AppConfig& c) { main_window(c).titleBarStyle = TitleBarStyle::Overlay; },
     false},
    {"trafficLightPosition",
     [](AppConfig& c) { main_window(c).trafficLightPosition = LogicalPosition{}; }, false},
    {"hiddenTitle", [](AppConfig& c) { main_window(c).hiddenTitle = true; }, false},
    {"acceptFirstMouse", [](AppConfig& c) { main_window(c).acceptFirstMouse = true; }, false},
    {"tabbingIdentifier", [](AppConfig& c) { main_window(c).tabbingIdentifier = "tabs"; }, false},
    {"additionalBrowserArgs", [](AppConfig& c) { main_window(c).additionalBrowserArgs = "--flag"; },
     false},
    {"shadow", [](AppConfig& c) { main_window(c).shadow = false; }, false},
    {"windowEffects", [](AppConfig& c) { main_window(c).windowEffects = nlohmann::json::object(); },
     false},
    {"incognito", [](AppConfig& c) { main_window(c).incognito = true; }, true},
    {"parent", [](AppConfig& c) { main_window(c).parent = "other"; }, true},
    {"proxyUrl",
     [](AppConfig& c) { main_window(c).proxyUrl = Url::parse("http://proxy:8080/").value(); },
     false},
    {"zoomHotkeysEnabled", [](AppConfig& c) { main_window(c).zoomHotkeysEnabled = true; }, true},
    {"browserExtensionsEnabled",
     [](AppConfig& c) { main_window(c).browserExtensionsEnabled = true; }, false},
    {"browserAcceleratorKeys", [](AppConfig& c) { main_window(c).browserAcceleratorKeys = false; },
     false},
    {"useHttpsScheme", [](AppConfig& c) { main_window(c).useHttpsScheme = true; }, false},
    // Unset and explicitly false are different: the latter turns them off in development builds.
    {"devtools", [](AppConfig& c) { main_window(c).devtools = false; }, true},
    {"backgroundColor", [](AppConfig& c) { main_window(c).backgroundColor = Color{}; }, true},
    {"backgroundThrottling",
     [](AppConfig& c) { main_window(c).backgroundThrottling = BackgroundThrottling::Disabled; },
     false},
    {"javascriptDisabled", [](AppConfig& c) { main_window(c).javascriptDisabled = true; }, true},
    {"allowLinkPreview", [](AppConfig& c) { main_window(c).allowLinkPreview = false; }, false},
    {"disableInputAccessoryView",
     [](AppConfig& c) { main_window(c).disableInputAccessoryView = true; }, false},
    {"dataDirectory", [](AppConfig& c) { main_window(c).dataDirectory = "/tmp/ravo"; }, false},
    {"dataStoreIdentifier", [](AppConfig& c) { main_window(c).dataStoreIdentifier = Uuid{1}; },
     false},
    {"profileIdentifier", [](AppConfig& c) { main_window(c).profileIdentifier = Uuid{}; }, false},
    {"scrollBarStyle",
     [](AppConfig& c) { main_window(c).scrollBarStyle = ScrollBarStyle::FluentOverlay; }, false},
    {"limitNavigationsToAppBoundDomains",
     [](AppConfig& c) { main_window(c).limitNavigationsToAppBoundDomains = true; }, false},
    {"activityName", [](AppConfig& c) { main_window(c).activityName = "a"; }, false},
    {"createdByActivityName", [](AppConfig& c) { main_window(c).createdByActivityName = "a"; },
     false},
    {"requestedBySceneIdentifier",
     [](AppConfig& c) { main_window(c).requestedBySceneIdentifier = "s"; }, false},
    {"generalAutofillEnabled", [](AppConfig& c) { main_window(c).generalAutofillEnabled = false; },
     false},
    {"onNewWindow", [](AppConfig& c) { main_window(c).onNewWindow = nlohmann::json("deny"); },
     false},
    // The application's own fields.
    {"globalScriptInterface", [](AppConfig& c) { c.globalScriptInterface = true; }, true},
    {"trayIcon", [](AppConfig& c) { c.trayIcon = nlohmann::json::object(); }, false},
    {"facilitySettings", [](AppConfig& c) { c.facilitySettings["opener"] = true; }, false},
    {"security.contentSecurityPolicy",
     [](AppConfig& c) { c.security.contentSecurityPolicy = "default-src 'self'"; }, true},
    {"security.freezePrototype", [](AppConfig& c) { c.security.freezePrototype = true; }, true},
    {"security.cspModificationDisabled",
     [](AppConfig& c) { c.security.cspModificationDisabled = true; }, true},
    {"security.headers",
     [](AppConfig& c) {
       c.security.headers = {{{"X-Frame-Options", "DENY"}}};
     },
     true},
    {"security.capabilities",
     [](AppConfig& c) { c.security.capabilities = {nlohmann::json::object()}; }, false},
    {"security.pattern", [](AppConfig& c) { c.security.pattern = Pattern::Isolation; }, false},
    {"security.localFileProtocol", [](AppConfig& c) { c.security.localFileProtocol = true; },
     false},
    {"security.localFileProtocolScope",
     [](AppConfig& c) { c.security.localFileProtocolScope = {"$HOME/*"}; }, false},
    {"security.allowDownloads", [](AppConfig& c) { c.security.allowDownloads = true; }, true},
    {"security.navigationOrigins",
     [](AppConfig& c) { c.security.navigationOrigins = {"https://example.com"}; }, true},
};

// The common starting point of the tests: an identifier and one window left entirely at its
// defaults. Its label is the default main, which is why refusals for it begin with windows[main].
AppConfig default_config() {
  AppConfig config;
  config.identifier = "vn.example.app";
  config.windows = {WindowConfig{}};
  return config;
}

// The backend is made on the first call and kept for the rest of the run, so the tests ask one
// instance and do not build a new one for each case. The answers come from the real native
// backend, not from a list repeated here.
SettingSet linux_honoured() {
  static const std::unique_ptr<Backend> backend = make_native_backend();
  return backend->honoured_settings();
}

TEST(ConfigSupport, AcceptsTheDefaultsAndTheFieldsForToolsOnAnyBackend) {
  AppConfig config = default_config();
  // The empty set stands for a backend that honours nothing. Defaults must pass even then, because
  // a value left at its default asks for nothing.
  EXPECT_TRUE(check_config_support(config, {}));
  EXPECT_TRUE(check_config_support(config, linux_honoured()));
  // Data for build and packaging tools, never read at run time, is not checked.
  config.productName = "Ravo";
  // None of these fields may appear in the checked table, or the last check, made with an empty
  // set, would refuse the configuration. Moving one of them into the table means moving it out of
  // here and giving it a row in kCases.
  config.version = "1.0.0";
  config.mainBinaryName = "ravo";
  config.devServerUrl = Url::parse("http://localhost:1420/").value();
  config.frontEndDirectory = "../dist";
  config.buildCommands.beforeBuildCommand = "make";
  config.bundle.targets = "deb";
  config.security.devContentSecurityPolicy = "default-src *";
  EXPECT_TRUE(check_config_support(config, {}));
}

TEST(ConfigSupport, EachFieldSetAloneIsHonouredOrRefusedByName) {
  // Each row starts from a new default configuration, so a refusal can come only from the one
  // field that the row changed.
  for (const Case& c : kCases) {
    AppConfig config = default_config();
    c.set(config);
    const Status checked = check_config_support(config, linux_honoured());
    if (c.honoured_on_linux) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful status.
      EXPECT_TRUE(checked) << c.field << ": " << checked.error().message;
      continue;
    }
    // An ASSERT, since the error is read below and exists only on a refusal. It ends the test at
    // the first wrongly accepted field, so later rows are not reached.
    ASSERT_FALSE(checked) << c.field;
    // Whether the name belongs to a window or to the application is taken from the checked table,
    // so the rows need not repeat it.
    const bool window_field = std::ranges::any_of(checked_setting_fields(), [&](const auto& f) {
      return f.name == c.field && f.is_window_field;
    });
    // Window fields are reported with their window, application fields bare. Thus shadow gives
    // "windows[main].shadow is not supported on this platform" and trayIcon gives "trayIcon is not
    // supported on this platform".
    const std::string prefix = window_field ? "windows[main]." : "";
    EXPECT_EQ(checked.error().message,
              prefix + std::string{c.field} + " is not supported on this platform");
  }
}

// Keeps the three lists in step. A field added to the checked table without a row in kCases fails
// here, as does a row whose field is no longer checked.
TEST(ConfigSupport, EveryCheckedFieldHasACaseAndEveryHonouredNameIsAField) {
  std::set<std::string_view> checked;
  for (const SettingField& field : checked_setting_fields()) {
    // insert() reports false in second when the name is already in the set, which exposes a
    // duplicate in the table.
    EXPECT_TRUE(checked.insert(field.name).second) << "listed twice: " << field.name;
  }
  std::set<std::string_view> cased;
  for (const Case& c : kCases) cased.insert(c.field);
  // Comparing the sets covers both directions: no checked field without a row, and no row for an
  // unchecked name.
  EXPECT_EQ(checked, cased);
  for (const std::string_view name : linux_honoured().names()) {
    // A name that the backend claims but the table lacks would have no effect on the check, so a
    // misspelt claim would otherwise go unnoticed.
    EXPECT_TRUE(checked.contains(name)) << "honoured but not a checked field: " << name;
  }
}

TEST(ConfigSupport, ASetOfFieldsHoldsTheNamedOnesInTheTablesOrder) {
  static constexpr SettingSet kNone{};
  // Named out of order on purpose: the expected result is label, transparent, security.headers,
  // which is the order of the table and not of this list.
  static constexpr SettingSet kSome{"security.headers", "transparent", "label"};
  EXPECT_TRUE(kNone.names().empty());
  EXPECT_EQ(kSome.names(),
            (std::vector<std::string_view>{"label", "transparent", "security.headers"}));
  const auto fields = checked_setting_fields();
  // Membership is asked by position in the table, not by name, so an id is an index into
  // checked_setting_fields and changes meaning when the table is reordered.
  for (std::size_t id = 0; id < fields.size(); ++id) {
    EXPECT_FALSE(kNone.contains(id)) << fields[id].name;
  }
  // A backend's set decides only the fields it names.
  AppConfig config = default_config();
  // transparent is in kSome, so this first change passes. fullscreen is not, so adding it must be
  // what turns the same configuration into a refusal.
  main_window(config).transparent = true;
  EXPECT_TRUE(check_config_support(config, kSome));
  main_window(config).fullscreen = true;
  const Status checked = check_config_support(config, kSome);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "windows[main].fullscreen is not supported on this platform");
}

// Fields handled by the core need no support from a backend, so they must pass with an empty set.
// A backend does not have to claim them.
TEST(ConfigSupport, FieldsTheCoreActsOnPassWithABackendThatHonoursNothing) {
  for (const SettingField& field : checked_setting_fields()) {
    // Fields left to the backend are skipped, since with an empty set they would rightly be
    // refused.
    if (field.actor != SettingActor::Core) continue;
    // Searches the rows by their field member through a projection. The assertion after it guards
    // the dereference, as a missing row would yield the end of the array.
    const auto found = std::ranges::find(kCases, field.name, &Case::field);
    ASSERT_NE(found, std::end(kCases)) << field.name;
    AppConfig config = default_config();
    found->set(config);
    EXPECT_TRUE(check_config_support(config, {})) << field.name;
  }
}

TEST(ConfigSupport, NamesTheWindowByItsLabelAndReportsTheApplicationsFieldsFirst) {
  AppConfig config = default_config();
  // A second window beside the default one shows that every entry of windows is visited and that
  // the label in the message is the window's own.
  WindowConfig second;
  second.label = "settings";
  second.create = false;  // windows made later are checked too
  // The one setting in this window that Linux is expected to refuse, so the message can name
  // nothing else.
  second.shadow = false;
  config.windows.push_back(second);
  Status checked = check_config_support(config, linux_honoured());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "windows[settings].shadow is not supported on this platform");

  // A window opened at run time is checked alone, as it would have been at start.
  checked = check_window_support(second, linux_honoured());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "windows[settings].shadow is not supported on this platform");
  // The untouched first window passes alone, so the refusals above come from the second window.
  EXPECT_TRUE(check_window_support(config.windows.front(), linux_honoured()));

  // The second window still has its unsupported shadow, so two faults are now present. Only one is
  // reported, and it must be the application's field, without a window prefix.
  config.trayIcon = nlohmann::json::object();
  checked = check_config_support(config, linux_honoured());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "trayIcon is not supported on this platform");
}

}  // namespace
}  // namespace dremin
