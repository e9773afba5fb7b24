// The "menu" facility: pages build menus and items as resources, change them, show a menu as a
// window's bar or pop it up. The arguments are read here; what they may do is the menu
// model's (core/menu.cpp). The commands for the menus of another desktop's application bar
// are not in this table: they answer that this platform does not offer them.
#include <limits>

#include "core/facility.hpp"
#include "core/menu.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Lets pages build and change menus through resource ids. A command reads its arguments in turn,
// resolves ids to shared menu items with item_arg or items_of, and only then calls the
// application's menu model, so a bad argument changes nothing. The model's refusals go back to the
// page as errors. Commands that make an item answer its id pair, those that take one away or
// replace a menu can answer its description or null, and plain changes answer null through done.
Result<std::shared_ptr<MenuItem>> item_arg(const FacilityCall& call, std::string_view key) {
  auto rid = call.rid_arg(key);
  if (!rid) return rid.error();
  return call.app.menus().find(*rid);
}

// A list of items by resource id: [rid, ...], or one rid.
Result<std::vector<std::shared_ptr<MenuItem>>> items_of(const FacilityCall& call,
                                                        std::string_view key, const json& value) {
  // A single id is wrapped so that one loop serves both forms: 7 becomes [7]. An empty array stays
  // empty and gives an empty list.
  const json listed = value.is_array() ? value : json::array({value});
  std::vector<std::shared_ptr<MenuItem>> items;
  // The first id that is malformed or unknown refuses the whole list. Order is kept, and so are
  // repeats: [4, 4] yields the same item twice.
  for (const json& entry : listed) {
    auto rid = call.rid_of(key, entry);
    if (!rid) return rid.error();
    auto item = call.app.menus().find(*rid);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return items;
}

Result<std::vector<std::shared_ptr<MenuItem>>> items_arg(const FacilityCall& call,
                                                         std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  return items_of(call, key, *value);
}

// Positions count from 0. Only the type is checked here, not whether the menu has that many items;
// that is left to the model's insert and remove_at.
Result<std::size_t> position_arg(const FacilityCall& call) {
  auto value = call.arg("position");
  if (!value) return value.error();
  if (!value->is_number_unsigned()) {
    return call.invalid("position", "expected a position from 0");
  }
  return static_cast<std::size_t>(value->get<std::uint64_t>());
}

// The window named by the optional `window` argument, else the calling one.
Result<std::string> window_arg(const FacilityCall& call) {
  // Only the label is settled here. The window itself is not looked up, so a label that names none
  // passes this point.
  auto value = call.optional_string_arg("window");
  if (!value) return value.error();
  return value->value_or(call.request.window_label);
}

// {kind, options} of `new` read as an entry; options.items name items made before.
Result<MenuEntry> entry_arg(const FacilityCall& call) {
  auto kind_name = call.string_arg("kind");
  if (!kind_name) return kind_name.error();
  const auto kind = menu_kind_by_name(*kind_name);
  if (!kind) {
    return call.invalid("kind", "unknown kind `" + *kind_name +
                                    "`; expected Menu, Submenu, MenuItem, Check or Predefined");
  }
  auto given = call.optional_arg("options");
  if (!given) return given.error();
  // Absent and null options both become an empty object, so the lookups below need no special case
  // and the entry keeps its default values.
  const json options = given->has_value() && !(*given)->is_null() ? **given : json::object();
  if (!options.is_object()) return call.invalid("options", "expected an object");
  MenuEntry entry;
  entry.kind = *kind;
  // An absent or null key leaves `into` as it was and counts as success; only a value of another
  // type is refused. The contains test must come before the index, because `options` is const and
  // indexing a const object by a missing key is undefined in nlohmann::json.
  const auto text_of = [&](const char* key, std::string& into) -> Status {
    if (!options.contains(key) || options[key].is_null()) return Done{};
    if (!options[key].is_string()) {
      return call.invalid("options", std::string{"expected `"} + key + "` to be a string");
    }
    into = options[key].get<std::string>();
    return Done{};
  };
  // The same rule as text_of, for booleans: a missing or null flag keeps the entry's default
  // instead of turning into false.
  const auto flag_of = [&](const char* key, bool& into) -> Status {
    if (!options.contains(key) || options[key].is_null()) return Done{};
    if (!options[key].is_boolean()) {
      return call.invalid("options", std::string{"expected `"} + key + "` to be a boolean");
    }
    into = options[key].get<bool>();
    return Done{};
  };
  // All five reads run, in the order written, before the loop looks at the first result. If
  // several options are wrong, the page hears of the first in this order: a bad `id` is reported
  // before a bad `enabled`. The half-filled entry is local and is dropped.
  for (const Status& read :
       {text_of("id", entry.id), text_of("text", entry.text),
        text_of("accelerator", entry.accelerator), flag_of("enabled", entry.enabled),
        flag_of("checked", entry.checked)}) {
    if (!read) return read.error();
  }
  // `item` is read for this kind only; with other kinds it is ignored, whatever it holds.
  if (entry.kind == MenuItemKind::Predefined) {
    std::string name;
    if (auto read = text_of("item", name); !read) return read.error();
    const auto action = predefined_by_name(name);
    if (!action) return call.invalid("options", "unknown predefined item `" + name + "`");
    entry.predefined = *action;
  }
  return entry;
}

// The page gets a pair, [rid, id]: the resource id for later calls, then the item's own id, by
// which get_command searches.
json made(const MenuItem& item) {
  return json::array({item.rid, item.id});
}

// A null pointer means there was no such item, or no earlier menu, and becomes JSON null rather
// than an error.
json described(const std::shared_ptr<MenuItem>& item) {
  return item ? describe(*item) : json();
}

// Commands that put items into a menu at a place the call names.
FacilityCommand inserting(std::optional<std::size_t> (*place)(const FacilityCall&,
                                                              Result<std::size_t>&)) {
  // `place` is a plain function pointer, so the lambdas handed in at the table must capture
  // nothing. It returns the position and reports a failed read through its second argument.
  return [place](const FacilityCall& call) -> CommandResult {
    auto menu = item_arg(call, "rid");
    if (!menu) return menu.error();
    auto items = items_arg(call, "items");
    if (!items) return items.error();
    // Starts as a success, so a `place` that reads no argument can leave it alone.
    Result<std::size_t> read = std::size_t{0};
    const auto position = place(call, read);
    // This test must stay before the insert. A failed read also yields an empty position, the same
    // value that append passes, so without it an insert with a bad `position` would be carried out
    // as an append.
    if (!read) return read.error();
    return done(call.app.menus().insert(**menu, position, *items));
  };
}

CommandResult new_menu_command(const FacilityCall& call) {
  auto entry = entry_arg(call);
  if (!entry) return entry.error();
  // options.items: items made before, by resource id; a malformed list makes nothing.
  std::vector<std::shared_ptr<MenuItem>> items;
  // entry_arg has already refused options that are neither null nor an object, so this condition
  // only passes over absent options and those without `items`.
  if (auto options = call.optional_arg("options");
      options && *options && (*options)->is_object() && (*options)->contains("items")) {
    // The key passed is `options`, so a bad id is reported against that argument. A null `items`
    // is not treated as absent: it is wrapped as [null] and refused as no resource id.
    auto read = items_of(call, "options", (**options)["items"]);
    if (!read) return read.error();
    items = std::move(*read);
  }
  // Made only after both the entry and its items have been read.
  auto item = call.app.menus().make(*entry, items);
  if (!item) return item.error();
  return made(**item);
}

CommandResult create_default_command(const FacilityCall& call) {
  auto menu = call.app.menus().make_default();
  if (!menu) return menu.error();
  return made(**menu);
}

// Unlike the menu, the item is not looked up here: its id is checked for form and handed to the
// model as a number.
CommandResult remove_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  auto item = call.arg("item");
  if (!item) return item.error();
  auto rid = call.rid_of("item", *item);
  if (!rid) return rid.error();
  return done(call.app.menus().remove(**menu, *rid));
}

CommandResult remove_at_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  auto position = position_arg(call);
  if (!position) return position.error();
  // Answers the description of the item taken out, or null when the model returns none.
  return described(call.app.menus().remove_at(**menu, *position));
}

CommandResult items_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  json listed = json::array();
  // Lists the menu's direct items in their order; the loop does not descend into submenus. A menu
  // without items answers an empty array.
  for (const auto& item : (*menu)->items) listed.push_back(describe(*item));
  return listed;
}

CommandResult get_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  auto id = call.string_arg("id");
  if (!id) return id.error();
  // Searches the direct items only and stops at the first match, so of two items sharing an id the
  // earlier one is answered. No match is null, not an error.
  for (const auto& item : (*menu)->items) {
    if (item->id == *id) return describe(*item);
  }
  return json();
}

CommandResult text_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  return json((*item)->text);
}

CommandResult set_text_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  auto text = call.string_arg("text");
  if (!text) return text.error();
  return done(call.app.menus().set_text(**item, std::move(*text)));
}

CommandResult is_enabled_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  return json((*item)->enabled);
}

CommandResult set_enabled_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  auto enabled = call.bool_arg("enabled");
  if (!enabled) return enabled.error();
  return done(call.app.menus().set_enabled(**item, *enabled));
}

CommandResult is_checked_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  // The kind is tested before the flag is read, so a plain item gives an error rather than a
  // meaningless false.
  if ((*item)->kind != MenuItemKind::Check) {
    return Error{"menu item " + std::to_string((*item)->rid) + " is not a check item"};
  }
  return json((*item)->checked);
}

CommandResult set_checked_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  auto checked = call.bool_arg("checked");
  if (!checked) return checked.error();
  // No kind test here, unlike is_checked_command: the status from the model decides the answer.
  return done(call.app.menus().set_checked(**item, *checked));
}

CommandResult set_accelerator_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  // When no accelerator is given, the empty optional itself is passed on, so the model can tell
  // that apart from a string.
  auto accelerator = call.optional_string_arg("accelerator");
  if (!accelerator) return accelerator.error();
  return done(call.app.menus().set_accelerator(**item, *accelerator));
}

CommandResult set_icon_command(const FacilityCall& call) {
  auto item = item_arg(call, "rid");
  if (!item) return item.error();
  auto icon = call.optional_arg("icon");
  if (!icon) return icon.error();
  std::shared_ptr<const Icon> image;
  // With an absent or null icon `image` stays a null pointer, and set_icon is still called with
  // it.
  if (*icon && !(*icon)->is_null()) {
    auto rid = call.rid_of("icon", **icon);
    if (!rid) return rid.error();
    // The tag must equal the one the image facility stores its images under, or no image would be
    // found.
    image = call.app.resources().get<Image>(*rid, "image");
    if (!image) return Error{"image resource " + (*icon)->dump() + " not found"};
  }
  return done(call.app.menus().set_icon(**item, std::move(image)));
}

CommandResult popup_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  auto window = window_arg(call);
  if (!window) return window.error();
  auto at = call.optional_arg("at");
  if (!at) return at.error();
  // Stays empty when `at` is absent or null, which tells the model that the page named no point.
  std::optional<std::pair<double, double>> position;
  if (*at && !(*at)->is_null()) {
    const json& point = **at;
    // The order of the tests matters: the value must be an object before its keys are sought, and
    // the keys must exist before they are indexed, since `point` is const. Whole numbers are
    // accepted too: {x: 10, y: 20.5} is read as 10.0 and 20.5.
    if (!point.is_object() || !point.contains("x") || !point.contains("y") ||
        !point["x"].is_number() || !point["y"].is_number()) {
      return call.invalid("at", "expected {x, y} in logical pixels");
    }
    position = {point["x"].get<double>(), point["y"].get<double>()};
  }
  return done(call.app.menus().popup(*window, *menu, position));
}

CommandResult set_as_window_menu_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  auto window = window_arg(call);
  if (!window) return window.error();
  // The menu pointer is moved away, so `menu` must not be used after this call. The menu that was
  // replaced comes back and is described to the page, or null if there was none.
  auto previous = call.app.menus().set_window_menu(*window, std::move(*menu));
  if (!previous) return previous.error();
  return described(*previous);
}

// This platform has no menu of the application apart from its windows: the menu
// becomes every window's bar.
CommandResult set_as_app_menu_command(const FacilityCall& call) {
  auto menu = item_arg(call, "rid");
  if (!menu) return menu.error();
  // Takes no window argument, as the menu is not meant for a single one. The answer is the earlier
  // menu or null, as for a window's menu.
  auto previous = call.app.menus().set_app_menu(std::move(*menu));
  if (!previous) return previous.error();
  return described(*previous);
}

}  // namespace

std::unique_ptr<Facility> make_menu_facility(Application& app) {
  CommandMap commands{
      {"new", new_menu_command},
      {"create_default", create_default_command},
      {"append", inserting([](const FacilityCall&, Result<std::size_t>&) {
         // An empty position is how append says that it names no place.
         return std::optional<std::size_t>{};
       })},
      {"prepend", inserting([](const FacilityCall&, Result<std::size_t>&) {
         // An engaged 0 is the front of the menu and differs from the empty position above.
         return std::optional<std::size_t>{0};
       })},
      {"insert", inserting([](const FacilityCall& call, Result<std::size_t>& read) {
         // The result is stored in `read` first, so that the shared code can report a missing or
         // malformed `position`.
         read = position_arg(call);
         return read ? std::optional<std::size_t>{*read} : std::nullopt;
       })},
      {"remove", remove_command},
      {"remove_at", remove_at_command},
      {"items", items_command},
      {"get", get_command},
      {"text", text_command},
      {"set_text", set_text_command},
      {"is_enabled", is_enabled_command},
      {"set_enabled", set_enabled_command},
      {"is_checked", is_checked_command},
      {"set_checked", set_checked_command},
      {"set_accelerator", set_accelerator_command},
      {"set_icon", set_icon_command},
      {"popup", popup_command},
      {"set_as_window_menu", set_as_window_menu_command},
      {"set_as_app_menu", set_as_app_menu_command},
  };
  return std::make_unique<CommandTable>(app, "menu", std::move(commands));
}

}  // namespace dremin
