// The scripts every page of the local origin gets before its own: which, in which order, and
// what the prototype freeze does to a page, run in the engine's own script engine.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>

#include "core/application.hpp"
#include "dremin/scripts/page_scripts.hpp"

namespace dremin {
namespace {

constexpr std::string_view kGlobalScript = "window.__GLOBAL__ = 1;";

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// The page scripts of an application on this platform's backend (never started), for a page
// of the window `label`, or for one told no label.
std::vector<std::string> page_scripts_of(const AppConfig& config,
                                         std::optional<std::string_view> label = std::nullopt) {
  static const std::unique_ptr<Backend> backend = make_native_backend();
  AppContext context;
  context.config = config;
  context.global_scripts = {kGlobalScript};
  Application app(*backend, std::move(context), Facilities{}, CommandHandler{});
  app.initialize_facilities();
  return label ? app.page_scripts(*label) : app.page_scripts();
}

// Runs `scripts` in order in one fresh script context; the last one's value as text, or the
// name of the first exception thrown (its message is the engine's to word).
std::string run(const std::vector<std::string_view>& scripts) {
  const Owned<JSCContext> context{jsc_context_new()};
  std::string result;
  for (const std::string_view script : scripts) {
    const Owned<JSCValue> value{
        jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size()))};
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
      return std::string{"threw "} + jsc_exception_get_name(exception);
    }
    gchar* text = jsc_value_to_string(value.get());
    result = text;
    g_free(text);
  }
  return result;
}

TEST(PageScripts, TheFreezeComesFirstOnlyWhenAskedForAndTheGlobalInterfaceOnlyWhenOn) {
  AppConfig config;
  std::vector<std::string> scripts = page_scripts_of(config);
  ASSERT_EQ(scripts.size(), 2U);  // the bridge and the shell's drag-region handler
  EXPECT_NE(scripts[0].find("__DREMIN_INTERNALS__"), std::string::npos);
  EXPECT_EQ(scripts[1], scripts::kDragRegions);

  config.security.freezePrototype = true;
  config.globalScriptInterface = true;
  scripts = page_scripts_of(config);
  ASSERT_EQ(scripts.size(), 4U);
  EXPECT_EQ(scripts[0], scripts::kFreezePrototype);
  EXPECT_NE(scripts[1].find("__DREMIN_INTERNALS__"), std::string::npos);
  EXPECT_EQ(scripts[2], scripts::kDragRegions);
  EXPECT_EQ(scripts[3], kGlobalScript);
}

TEST(PageScripts, TheBridgeTellsThePageTheLabelOfItsWindowAsData) {
  AppConfig config;
  config.security.freezePrototype = true;
  config.globalScriptInterface = true;
  const std::vector<std::string> unnamed = page_scripts_of(config);
  struct Case {
    std::string_view label;
    std::string_view labels;  // as the bridge carries them
  };
  const Case cases[] = {
      {"main", R"({"webview":"main","window":"main"})"},
      {"a\"b</script>", R"({"webview":"a\"b</script>","window":"a\"b</script>"})"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> scripts = page_scripts_of(config, c.label);
    ASSERT_EQ(scripts.size(), unnamed.size()) << c.label;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      // Only the bridge differs between windows.
      EXPECT_EQ(scripts[i] == unnamed[i], i != 1) << c.label << ", script " << i;
    }
    EXPECT_NE(scripts[1].find(c.labels), std::string::npos) << scripts[1];
    EXPECT_EQ(scripts[1].find("__DREMIN_LABELS__"), std::string::npos);
  }
  EXPECT_NE(unnamed[1].find(R"({"webview":null,"window":null})"), std::string::npos);
}

TEST(PageScripts, AFrozenPrototypeCannotBeChangedByThePage) {
  struct Case {
    std::string page;
    std::string unfrozen;  // what the page sees without the freeze
    std::string frozen;    // and with it
  };
  const Case cases[] = {
      {"Object.prototype.polluted = 1; ({}).polluted", "1", "undefined"},
      {"'use strict'; Object.prototype.polluted = 1; 'written'", "written", "threw TypeError"},
      {"delete Object.prototype.toString; typeof ({}).toString", "undefined", "function"},
      {"Object.defineProperty(Object.prototype, 'x', {value: 2}); ({}).x", "2", "threw TypeError"},
      {"Object.isFrozen(Object.prototype)", "false", "true"},
      // Other objects stay the page's own.
      {"const o = {a: 1}; o.a = 2; Array.prototype.extra = 3; o.a + [].extra", "5", "5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({c.page}), c.unfrozen) << c.page;
    EXPECT_EQ(run({scripts::kFreezePrototype, c.page}), c.frozen) << c.page;
  }
}

}  // namespace
}  // namespace dremin
