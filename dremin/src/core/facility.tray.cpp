// The "tray" facility: pages put icons in the desktop's tray, change what they show, give them
// a menu from the menu facility's resources and take them out again. The arguments are read
// here; what they may do is the tray model's (core/tray.cpp). Icons as templates and named
// system images belong to another desktop, and this shell writes no icon files, so those
// commands are not in this table: they answer that this platform does not offer them. Where
// the tray host opens an icon's menu itself, show_menu is not in it either.
#include <limits>

#include "core/facility.hpp"
#include "core/tray.hpp"

namespace dremin {
namespace {

using nlohmann::json;

Result<std::shared_ptr<TrayIcon>> tray_arg(const FacilityCall& call) {
  auto rid = call.rid_arg("rid");
  if (!rid) return rid.error();
  return call.app.trays().find(*rid);
}

// An image resource's pixels by its id; null (or no value) for none.
Result<std::shared_ptr<const Icon>> icon_of(const FacilityCall& call, std::string_view key,
                                            const json& value) {
  if (value.is_null()) return std::shared_ptr<const Icon>{};
  auto rid = call.rid_of(key, value);
  if (!rid) return rid.error();
  std::shared_ptr<const Icon> image = call.app.resources().get<Image>(*rid, "image");
  if (!image) return Error{"image resource " + value.dump() + " not found"};
  return image;
}

// A menu resource by its id; null for none.
Result<std::shared_ptr<MenuItem>> menu_of(const FacilityCall& call, std::string_view key,
                                          const json& value) {
  if (value.is_null()) return std::shared_ptr<MenuItem>{};
  auto rid = call.rid_of(key, value);
  if (!rid) return rid.error();
  return call.app.menus().find(*rid);
}

Status check_text(std::string_view what, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Error{"a tray icon's " + std::string{what} + " cannot hold a NUL character"};
  }
  return Done{};
}

struct NewTray {
  std::string id;
  TrayLook look;
  std::shared_ptr<MenuItem> menu;
};

// `options` of `new`: {id, icon, menu, tooltip, title, showMenuOnLeftClick,
// showMenuOnRightClick, visible}; icon and menu by resource id.
Result<NewTray> options_arg(const FacilityCall& call) {
  auto given = call.optional_arg("options");
  if (!given) return given.error();
  const json options = given->has_value() && !(*given)->is_null() ? **given : json::object();
  if (!options.is_object()) return call.invalid("options", "expected an object");
  NewTray made;
  const auto present = [&](const char* key) {
    return options.contains(key) && !options[key].is_null();
  };
  const auto text_of = [&](const char* key, std::string& into) -> Status {
    if (!present(key)) return Done{};
    if (!options[key].is_string()) {
      return call.invalid("options", std::string{"expected `"} + key + "` to be a string");
    }
    into = options[key].get<std::string>();
    return check_text(key, into);
  };
  const auto flag_of = [&](const char* key, bool& into) -> Status {
    if (!present(key)) return Done{};
    if (!options[key].is_boolean()) {
      return call.invalid("options", std::string{"expected `"} + key + "` to be a boolean");
    }
    into = options[key].get<bool>();
    return Done{};
  };
  for (const Status& read : {text_of("id", made.id), text_of("tooltip", made.look.tooltip),
                             text_of("title", made.look.title),
                             flag_of("showMenuOnLeftClick", made.look.menu_on_left_click),
                             flag_of("showMenuOnRightClick", made.look.menu_on_right_click),
                             flag_of("visible", made.look.visible)}) {
    if (!read) return read.error();
  }
  if (present("icon")) {
    auto icon = icon_of(call, "options", options["icon"]);
    if (!icon) return icon.error();
    made.look.icon = std::move(*icon);
  }
  if (present("menu")) {
    auto menu = menu_of(call, "options", options["menu"]);
    if (!menu) return menu.error();
    made.menu = std::move(*menu);
  }
  return made;
}

json made(const TrayIcon& tray) {
  return json::array({tray.rid, tray.id});
}

CommandResult new_tray_command(const FacilityCall& call) {
  auto options = options_arg(call);
  if (!options) return options.error();
  auto reply = std::make_shared<ReplyChannel>(std::move(call.request.reply));
  call.app.trays().make(std::move(options->id), std::move(options->look), std::move(options->menu),
                        [reply](Result<std::shared_ptr<TrayIcon>> tray) {
                          reply->send(tray ? CommandReply::success(made(**tray))
                                           : CommandReply::error(tray.error().message));
                        });
  return std::nullopt;
}

CommandResult get_by_id_command(const FacilityCall& call) {
  auto id = call.string_arg("id");
  if (!id) return id.error();
  const auto tray = call.app.trays().by_id(*id);
  return tray && tray->native ? made(*tray) : json();
}

CommandResult remove_by_id_command(const FacilityCall& call) {
  auto id = call.string_arg("id");
  if (!id) return id.error();
  return json(call.app.trays().remove_by_id(*id));
}

// Commands that change one part of the look from one argument.
template <typename Read, typename Apply>
FacilityCommand changing(const char* key, Read read, Apply apply) {
  return [key, read, apply](const FacilityCall& call) -> CommandResult {
    auto tray = tray_arg(call);
    if (!tray) return tray.error();
    auto value = read(call, key);
    if (!value) return value.error();
    return done(Trays::change(**tray, [&](TrayLook& look) { apply(look, std::move(*value)); }));
  };
}

Result<std::string> text_arg(const FacilityCall& call, const char* key) {
  auto text = call.optional_string_arg(key);
  if (!text) return text.error();
  std::string read = text->value_or("");
  if (auto checked = check_text(key, read); !checked) return checked.error();
  return read;
}

Result<bool> flag_arg(const FacilityCall& call, const char* key) {
  return call.bool_arg(key);
}

Result<std::shared_ptr<const Icon>> icon_arg(const FacilityCall& call, const char* key) {
  auto value = call.optional_arg(key);
  if (!value) return value.error();
  return icon_of(call, key, value->value_or(json()));
}

CommandResult set_menu_command(const FacilityCall& call) {
  auto tray = tray_arg(call);
  if (!tray) return tray.error();
  auto value = call.optional_arg("menu");
  if (!value) return value.error();
  auto menu = menu_of(call, "menu", value->value_or(json()));
  if (!menu) return menu.error();
  return done(Trays::set_menu(**tray, std::move(*menu)));
}

CommandResult show_menu_command(const FacilityCall& call) {
  auto tray = tray_arg(call);
  if (!tray) return tray.error();
  return done(call.app.trays().show_menu(**tray));
}

}  // namespace

std::unique_ptr<Facility> make_tray_facility(Application& app) {
  CommandMap commands{
      {"new", new_tray_command},
      {"get_by_id", get_by_id_command},
      {"remove_by_id", remove_by_id_command},
      {"set_icon", changing("icon", icon_arg,
                            [](TrayLook& look, std::shared_ptr<const Icon> icon) {
                              look.icon = std::move(icon);
                            })},
      {"set_menu", set_menu_command},
      {"set_tooltip",
       changing("tooltip", text_arg,
                [](TrayLook& look, std::string text) { look.tooltip = std::move(text); })},
      {"set_title",
       changing("title", text_arg,
                [](TrayLook& look, std::string text) { look.title = std::move(text); })},
      {"set_visible",
       changing("visible", flag_arg, [](TrayLook& look, bool on) { look.visible = on; })},
      {"set_show_menu_on_left_click",
       changing("onLeft", flag_arg, [](TrayLook& look, bool on) { look.menu_on_left_click = on; })},
      {"set_show_menu_on_right_click",
       changing("onRight", flag_arg,
                [](TrayLook& look, bool on) { look.menu_on_right_click = on; })},
  };
  if (!app.backend().tray_traits().host_shows_menu) {
    commands.emplace("show_menu", show_menu_command);
  }
  return std::make_unique<CommandTable>(app, "tray", std::move(commands));
}

}  // namespace dremin
