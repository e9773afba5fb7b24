// A window description read from JSON: every field under its record name, defaults for the
// keys left out, and refusals that name the key.
#include <gtest/gtest.h>

#include "core/config_fields.hpp"
#include "core/config_support.hpp"
#include "dremin/window_description.hpp"

namespace {

using nlohmann::json;

// The values are chosen to differ from the record's defaults, because the sweep at the end takes a
// field that still equals its default as one that was not read. A new window field needs a key
// here with such a value.
TEST(WindowDescription, AFullDescriptionSetsEveryField) {
  const json full = {
      {"label", "settings"},
      {"create", false},
      {"url", "https://example.com/page"},
      {"userAgent", "agent/1"},
      {"dragDropEnabled", false},
      {"center", true},
      {"x", 10},
      {"y", 20.5},
      {"width", 640},
      {"height", 480},
      {"minWidth", 100},
      {"minHeight", 101},
      {"maxWidth", 1000},
      {"maxHeight", 1001},
      {"preventOverflow", {{"width", 8}, {"height", 9}}},
      {"resizable", false},
      {"maximizable", false},
      {"minimizable", false},
      {"closable", false},
      {"title", "Cài đặt"},
      {"fullscreen", true},
      {"focus", false},
      {"focusable", false},
      {"transparent", true},
      {"maximized", true},
      {"visible", false},
      {"decorations", false},
      {"alwaysOnBottom", true},
      {"alwaysOnTop", true},
      {"visibleOnAllWorkspaces", true},
      {"contentProtected", true},
      {"skipTaskbar", true},
      {"windowClassname", "settings-class"},
      {"noRedirectionBitmap", true},
      {"theme", "dark"},
      {"titleBarStyle", "overlay"},
      {"trafficLightPosition", {{"x", 3}, {"y", 4}}},
      {"hiddenTitle", true},
      {"acceptFirstMouse", true},
      {"tabbingIdentifier", "tabs"},
      {"additionalBrowserArgs", "--flag"},
      {"shadow", false},
      {"windowEffects", {{"effects", json::array({"blur"})}}},
      {"incognito", true},
      {"parent", "main"},
      {"proxyUrl", "http://127.0.0.1:8080/"},
      {"zoomHotkeysEnabled", true},
      {"browserExtensionsEnabled", true},
      {"browserAcceleratorKeys", false},
      {"useHttpsScheme", true},
      {"devtools", true},
      {"backgroundColor", {1, 2, 3}},
      {"backgroundThrottling", "suspend"},
      {"javascriptDisabled", true},
      {"allowLinkPreview", false},
      {"disableInputAccessoryView", true},
      {"dataDirectory", "profiles/one"},
      {"dataStoreIdentifier", json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255})},
      {"profileIdentifier", json::array({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
      {"scrollBarStyle", "fluentOverlay"},
      {"limitNavigationsToAppBoundDomains", true},
      {"activityName", "activity"},
      {"createdByActivityName", "creator"},
      {"requestedBySceneIdentifier", "scene"},
      {"generalAutofillEnabled", false},
      {"onNewWindow", "deny"},
  };
  // Every field of the record has its key (the checked fields list them all).
  std::size_t window_fields = 0;
  // The two checks work together. The loop shows that each window field has a key in the
  // description, and the equal counts then show that the description has no key beyond those
  // fields. The list also holds settings that are not window fields, so these are skipped.
  for (const dremin::SettingField& field : dremin::checked_setting_fields()) {
    if (field.is_window_field) {
      ++window_fields;
      EXPECT_TRUE(full.contains(field.name)) << field.name;
    }
  }
  EXPECT_EQ(full.size(), window_fields);

  const auto read = dremin::window_config_from_json(full);
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(read) << read.error().message;
  const dremin::WindowConfig& w = *read;
  // Left untouched as the reference for the sweep over kWindowFields below.
  const dremin::WindowConfig defaults;
  EXPECT_EQ(w.label, "settings");
  EXPECT_FALSE(w.create);
  // An address with a scheme becomes External; a plain name such as "about.html" becomes App in
  // the next test.
  EXPECT_EQ(w.url,
            (dremin::WebviewUrl{dremin::WebviewUrl::Kind::External, "https://example.com/page"}));
  EXPECT_EQ(w.userAgent, "agent/1");
  EXPECT_EQ(w.x, 10);
  // 20.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(w.y, 20.5);
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.height, 480);
  EXPECT_EQ(w.minWidth, 100);
  EXPECT_EQ(w.maxHeight, 1001);
  // The object form is stored as a position: width 8 goes into its first number and height 9 into
  // its second.
  EXPECT_EQ(w.preventOverflow, (dremin::PreventOverflow{dremin::LogicalPosition{8, 9}}));
  EXPECT_EQ(w.title, "Cài đặt");
  EXPECT_EQ(w.theme, dremin::Theme::Dark);
  EXPECT_EQ(w.titleBarStyle, dremin::TitleBarStyle::Overlay);
  EXPECT_EQ(w.trafficLightPosition, (dremin::LogicalPosition{3, 4}));
  // The effects are compared as JSON, in the same shape in which they were given.
  EXPECT_EQ(w.windowEffects, (json{{"effects", json::array({"blur"})}}));
  EXPECT_EQ(w.parent, "main");
  ASSERT_TRUE(w.proxyUrl.has_value());
  // The address is given as one string and comes back in parts, with the port as a number.
  EXPECT_EQ(w.proxyUrl->port, 8080);
  EXPECT_EQ(w.devtools, true);
  // Three components leave out the alpha, which then reads as 255. The next test gives four, and
  // there the last one is kept as the alpha.
  EXPECT_EQ(w.backgroundColor, (dremin::Color{1, 2, 3, 255}));
  EXPECT_EQ(w.backgroundThrottling, dremin::BackgroundThrottling::Suspend);
  // The largest byte value sits in the last of the 16 places, so this covers both the end of the
  // array and the top of the range.
  EXPECT_EQ(w.dataStoreIdentifier->back(), 255);
  EXPECT_EQ(w.profileIdentifier->front(), 1);
  EXPECT_EQ(w.scrollBarStyle, dremin::ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(w.onNewWindow, json("deny"));
  EXPECT_EQ(w.requestedBySceneIdentifier, "scene");
  // Each field, flags included, was read into its own member: none keeps its default.
  dremin::find_row(dremin::kWindowFields, 0, [&](const auto& row, std::size_t /*id*/) {
    // Covers the fields without an expectation of their own, such as maxWidth or closable. It
    // shows that a value arrived in the member, not that it is the right value, which is why the
    // exact checks above are needed as well.
    EXPECT_NE(w.*row.member, defaults.*row.member) << row.name;
    // False reports that this row is not the one sought, so the search moves on to the next row;
    // true would stop it and leave later fields unchecked.
    return false;
  });
}

// Each expected record starts as a default WindowConfig and changes just what its description
// names, so the comparison covers the given values and the untouched ones together.
TEST(WindowDescription, KeysLeftOutKeepTheShellsDefaults) {
  // A null counts as a key left out for theme and userAgent, so neither is set in the expected
  // records. That does not hold for all keys: a null label is refused in the next test.
  const struct {
    json description;
    dremin::WindowConfig expected;
  } cases[] = {
      {json::object(), {}},
      {{{"label", "about"}, {"url", "about.html"}, {"width", 320}, {"theme", nullptr}},
       [] {
         dremin::WindowConfig w;
         w.label = "about";
         // The address has no scheme, so it is expected as a page of the app.
         w.url = {dremin::WebviewUrl::Kind::App, "about.html"};
         w.width = 320;
         return w;
       }()},
      {{{"preventOverflow", true}, {"backgroundColor", {9, 8, 7, 6}}, {"userAgent", nullptr}},
       [] {
         dremin::WindowConfig w;
         // The flag form of the setting, as against the object with width and height in the full
         // description.
         w.preventOverflow = dremin::PreventOverflow{true};
         w.backgroundColor = dremin::Color{9, 8, 7, 6};
         return w;
       }()},
  };
  for (const auto& c : cases) {
    const auto read = dremin::window_config_from_json(c.description);
    // Names the description that failed, and stops before the result is dereferenced.
    ASSERT_TRUE(read) << c.description.dump() << ": " << read.error().message;
    EXPECT_EQ(read->label, c.expected.label);
    EXPECT_EQ(read->url, c.expected.url);
    EXPECT_EQ(read->width, c.expected.width);
    // None of the cases gives a height, title or resizable, so these comparisons check that the
    // other keys leave them at their defaults.
    EXPECT_EQ(read->height, c.expected.height);
    EXPECT_EQ(read->title, c.expected.title);
    EXPECT_EQ(read->preventOverflow, c.expected.preventOverflow);
    EXPECT_EQ(read->backgroundColor, c.expected.backgroundColor);
    EXPECT_EQ(read->theme, c.expected.theme);
    EXPECT_EQ(read->userAgent, c.expected.userAgent);
    EXPECT_EQ(read->resizable, c.expected.resizable);
  }
}

// Whole messages are compared, so a change of wording in the reader must be made here too. Keys
// match by exact spelling and case: `Width` and `always_on_top` are unknown keys, not variants of
// known ones.
TEST(WindowDescription, RefusesUnknownKeysAndWrongTypesByName) {
  // The end of a message depends on the fault. A wrong type is named by its kind ("found a
  // string"), a wrong choice is quoted ("found \"blue\""), and 300 in a color, though a number, is
  // reported as "found a number" beside the allowed range.
  const struct {
    json description;
    std::string message;
  } cases[] = {
      {json::array(), "a window description must be a JSON object, found an array"},
      {{{"label", "x"}, {"always_on_top", true}},
       "unknown key `always_on_top` in the window description"},
      {{{"Width", 5}}, "unknown key `Width` in the window description"},
      {{{"width", "800"}},
       "invalid value for `width` in the window description: expected a number, found a string"},
      {{{"resizable", 1}},
       "invalid value for `resizable` in the window description: expected a flag, found a number"},
      {{{"label", nullptr}},
       "invalid value for `label` in the window description: expected a string, found null"},
      {{{"x", "left"}},
       "invalid value for `x` in the window description: expected a number, found a string"},
      {{{"theme", "blue"}},
       "invalid value for `theme` in the window description: expected \"light\" or \"dark\", "
       "found \"blue\""},
      {{{"backgroundColor", {1, 2, 300}}},
       "invalid value for `backgroundColor` in the window description: expected whole numbers "
       "from 0 to 255, found a number"},
      {{{"dataStoreIdentifier", {1, 2}}},
       "invalid value for `dataStoreIdentifier` in the window description: expected an array of "
       "16 bytes, found an array"},
      {{{"preventOverflow", "yes"}},
       "invalid value for `preventOverflow` in the window description: expected a flag or an "
       "object with the numbers `width` and `height`, found a string"},
      {{{"scrollBarStyle", "fluent_overlay"}},
       "invalid value for `scrollBarStyle` in the window description: expected \"default\" or "
       "\"fluentOverlay\", found \"fluent_overlay\""},
  };
  for (const auto& c : cases) {
    const auto read = dremin::window_config_from_json(c.description);
    // Fatal, because the error is read on the next line and exists just for a refused description.
    ASSERT_FALSE(read) << c.description.dump();
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(WindowDescription, ALabelHoldsLettersDigitsAndTheEventNameMarksOnly) {
  // Between them these labels use each of the allowed marks, both letter cases and digits; "x"
  // shows that a single character is enough.
  for (const char* label : {"main", "second-2", "tools/palette", "doc:1", "A_b", "x"}) {
    EXPECT_TRUE(dremin::check_window_label(label)) << label;
  }
  // The tail shared by the messages below. The raw string keeps its quotation marks free of
  // escapes.
  const std::string rule = R"(: a label may only hold letters, digits, "-", "/", ":" and "_")";
  const struct {
    // A std::string, so that the NUL case keeps its length of 4. As a C string it would end at
    // "nul", which is a valid label.
    std::string label;
    std::string message;
  } refused[] = {
      {"", "invalid window label \"\"" + rule},
      {"two words", "invalid window label \"two words\"" + rule},
      {"quote\"", "invalid window label \"quote\\\"\"" + rule},
      {"c\u00e0i", "invalid window label \"c\u00e0i\"" + rule},
      {"star*", "invalid window label \"star*\"" + rule},
      {std::string{"nul\0", 4}, "invalid window label \"nul\\u0000\"" + rule},
      {"\xff", "invalid window label \"\xef\xbf\xbd\"" + rule},
  };
  for (const auto& c : refused) {
    const dremin::Status checked = dremin::check_window_label(c.label);
    ASSERT_FALSE(checked) << c.label;
    EXPECT_EQ(checked.error().message, c.message);
  }
}

}  // namespace
