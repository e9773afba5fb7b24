// A Dremin application whose native code builds the window's menu bar: once its page listens,
// it makes the menu with dremin::create_menu, shows it in the window and, once the page has
// become shorter for it, prints "menu shown"; the driver then presses the accelerator of the
// item "ping". The item's native handler runs
// and the page hears "dremin://menu" with the id and a shorter page (the bar took its place).
// The process prints "native menu: all right" when everything was as expected, what was not
// otherwise.
#include <cstdio>
#include <string>

#include "dremin/app.hpp"
#include "dremin/menu.hpp"
#include "dremin/page.hpp"
#include "dremin/permission_tables.hpp"
#include "dremin/runtime.hpp"
#include "dremin_test/menu_page/asset_bundle.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

json g_checks = json::object();

std::string outcome_of(const dremin::Status& status) {
  return status ? std::string{"done"} : status.error().message;
}

void finish_when_heard() {
  if (!g_checks.contains("native") || !g_checks.contains("page")) return;
  const json expected = {
      {"refusedAccelerator", "unknown modifier \"Hyperr\" in the accelerator \"Hyperr+K\""},
      {"refusedWindow", "window `nope` not found"},
      {"refusedMenu", "menu resource 9999 not found"},
      {"shown", "done"},
      {"native", 1},
      {"page", {{"id", "ping"}, {"shorter", true}}},
  };
  if (g_checks == expected) {
    std::printf("native menu: all right\n");
  } else {
    std::printf("native menu: wrong: %s\n", g_checks.dump().c_str());
  }
  std::fflush(stdout);
  dremin::exit_process(0);
}

void show_menu(int page_height) {
  using dremin::MenuEntry;
  const auto refused = dremin::create_menu({MenuEntry::item("x", "X", "Hyperr+K")});
  g_checks["refusedAccelerator"] = refused ? "made" : refused.error().message;
  const auto menu = dremin::create_menu(
      {MenuEntry::submenu("Tools", {MenuEntry::item("ping", "Ping", "Ctrl+Shift+K"),
                                    MenuEntry::predefined_item(dremin::PredefinedAction::Separator),
                                    MenuEntry::check("live", "Live", true)})});
  if (!menu) dremin::fatal("create_menu failed: " + menu.error().message);
  g_checks["refusedWindow"] = outcome_of(dremin::set_window_menu("nope", *menu));
  g_checks["refusedMenu"] = outcome_of(dremin::set_window_menu("main", 9999));
  g_checks["shown"] = outcome_of(dremin::set_window_menu("main", *menu));
  static_cast<void>(dremin::on_menu_item("ping", [] {
    g_checks["native"] = g_checks.value("native", 0) + 1;
    finish_when_heard();
  }));
  g_checks["heightBefore"] = page_height;
  // Shown once the page has become shorter: the bar, and its accelerators, are in the window.
  dremin::eval("main",
               "return await new Promise((done) => {\n"
               "  const check = () => { if (innerHeight < args.before) done(innerHeight); };\n"
               "  addEventListener('resize', check);\n"
               "  check();\n"
               "});",
               {{"before", page_height}}, [](const dremin::Result<json>& shorter) {
                 if (!shorter) dremin::fatal("the page did not shrink: " + shorter.error().message);
                 std::printf("menu shown\n");
                 std::fflush(stdout);
               });
}

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  const int height = args != nullptr ? args->value("height", 0) : 0;
  if (request.command == "listening") {
    request.reply.send(dremin::CommandReply::success(nullptr));
    show_menu(height);
    return true;
  }
  if (request.command == "heard") {
    request.reply.send(dremin::CommandReply::success(nullptr));
    const int before = g_checks.value("heightBefore", 0);
    g_checks.erase("heightBefore");
    g_checks["page"] = {{"id", args != nullptr ? args->value("id", "") : ""},
                        {"shorter", height > 0 && height < before}};
    finish_when_heard();
    return true;
  }
  request.reply.release();
  return false;
}

}  // namespace

int main() {
  auto context = test_app::one_window("vn.example.dremin-native-menu", "native menu");
  context.permissions.allowed_commands = test_app::kListenInMain;
  context.assets = dremin_test::menu_page::make_asset_bundle();
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle);
  test_app::run(std::move(builder), std::move(context));
}
