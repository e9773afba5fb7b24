/*
 * Builds menus from plain entries, checks and applies changes to them, and answers activations. A
 * tree of entries becomes shared items registered in the application's resources under a rid, and
 * later calls work on those same objects, so an item placed in several menus changes in all of
 * them. A change to an item or a window's menu ends in changed(), which tells the trays and asks
 * for one idle callback that hands each window its whole menu again. Activations come back as a
 * rid, looked up in the menu that was shown. The free functions at the end offer this to native
 * code.
 */
#include "core/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/application.hpp"

namespace dremin {
namespace {

using nlohmann::json;

std::string lower(std::string_view text) {
  std::string out{text};
  // The characters go in as unsigned char because std::tolower is undefined for negative values,
  // which bytes above 0x7f can be in a plain char.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One named key and its other spellings. An unused alias slot is an empty string, which key_name
// must skip.
struct NamedKey {
  std::string_view name;  // as the model keeps it
  std::array<std::string_view, 2> aliases;
};

// "+" separates the parts of an accelerator, so the plus key can only be written as "Plus" or "=":
// "Ctrl++" splits into "Ctrl", "" and "", and fails on the empty modifier.
constexpr std::array<NamedKey, 19> kNamedKeys{{
    {"Enter", {"return", ""}},   {"Escape", {"esc", ""}},     {"Tab", {"", ""}},
    {"Space", {"", ""}},         {"Backspace", {"", ""}},     {"Delete", {"del", ""}},
    {"Insert", {"", ""}},        {"Home", {"", ""}},          {"End", {"", ""}},
    {"PageUp", {"", ""}},        {"PageDown", {"", ""}},      {"Up", {"arrowup", ""}},
    {"Down", {"arrowdown", ""}}, {"Left", {"arrowleft", ""}}, {"Right", {"arrowright", ""}},
    {"Plus", {"=", ""}},         {"Minus", {"-", ""}},        {"Comma", {",", ""}},
    {"Period", {".", ""}},
}};

// Turns the last part of an accelerator into the one spelling the model keeps, ignoring case: "k"
// becomes "K", "esc" becomes "Escape", "f5" becomes "F5". An unknown or empty token gives none.
std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0])) != 0) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))));
  }
  const std::string wanted = lower(token);
  // A lone "f" has been taken as the letter above, so here at least one character follows it. The
  // limit of three characters leaves at most two digits, which std::stoi can always read.
  if (wanted.size() >= 2 && wanted.size() <= 3 && wanted[0] == 'f') {
    const std::string digits = wanted.substr(1);
    if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
        digits[0] != '0') {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 24) return "F" + digits;
    }
  }
  for (const NamedKey& key : kNamedKeys) {
    if (wanted == lower(key.name) || std::ranges::any_of(key.aliases, [&](std::string_view a) {
          // Without the check for an empty alias, an empty token, as in "Ctrl+", would match the
          // unused slot of the first entry and be read as Enter.
          return !a.empty() && a == wanted;
        })) {
      return std::string{key.name};
    }
  }
  return std::nullopt;
}

// Ties a predefined action to the name pages use and to its default text, which is empty for the
// separator.
struct PredefinedName {
  PredefinedAction action;
  std::string_view name;
  std::string_view text;
};

// predefined_text uses the action's numeric value as the index here, so the entries must stay in
// the order of the PredefinedAction enumerators. A new action needs its row at the matching place.
constexpr std::array<PredefinedName, 14> kPredefined{{
    {PredefinedAction::Separator, "separator", ""},
    {PredefinedAction::Copy, "copy", "Copy"},
    {PredefinedAction::Cut, "cut", "Cut"},
    {PredefinedAction::Paste, "paste", "Paste"},
    {PredefinedAction::SelectAll, "select_all", "Select All"},
    {PredefinedAction::Undo, "undo", "Undo"},
    {PredefinedAction::Redo, "redo", "Redo"},
    {PredefinedAction::Minimize, "minimize", "Minimize"},
    {PredefinedAction::Maximize, "maximize", "Maximize"},
    {PredefinedAction::Fullscreen, "fullscreen", "Toggle Full Screen"},
    {PredefinedAction::Hide, "hide", "Hide"},
    {PredefinedAction::CloseWindow, "close_window", "Close Window"},
    {PredefinedAction::Quit, "quit", "Quit"},
    {PredefinedAction::About, "about", "About"},
}};

// Indexed by the numeric value of the kind in menu_kind_name, so the order must follow the
// MenuItemKind enumerators.
constexpr std::array<std::pair<MenuItemKind, std::string_view>, 5> kKinds{{
    {MenuItemKind::Menu, "Menu"},
    {MenuItemKind::Submenu, "Submenu"},
    {MenuItemKind::Normal, "MenuItem"},
    {MenuItemKind::Check, "Check"},
    {MenuItemKind::Predefined, "Predefined"},
}};

bool holds_items(const MenuItem& item) {
  return item.kind == MenuItemKind::Menu || item.kind == MenuItemKind::Submenu;
}

// Whether `inside` is `item` or somewhere under it.
bool reaches(const MenuItem& item, const MenuItem& inside) {
  // Compares addresses, not rids. The walk down the items ends because insert refuses any item
  // that would close a loop.
  if (&item == &inside) return true;
  return std::ranges::any_of(item.items,
                             [&](const auto& child) { return reaches(*child, inside); });
}

// Searches depth first, starting with the item itself, and returns a pointer that lives only as
// long as the tree does. An item placed twice is one shared object, so it does not matter which
// place is found first.
MenuItem* find_under(MenuItem& item, std::uint32_t rid) {
  if (item.rid == rid) return &item;
  for (const auto& child : item.items) {
    if (MenuItem* found = find_under(*child, rid)) return found;
  }
  return nullptr;
}

std::string rid_text(std::uint32_t rid) {
  return std::to_string(rid);
}

// Looks through the whole length of the view, so a NUL in the middle of the text is found as well
// as one at its end.
Status check_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return Error{"a menu item's text cannot hold a NUL character"};
  }
  return Done{};
}

}  // namespace

// Splits at each "+", reads all parts but the last as modifiers and the last as the key.
// "CmdOrCtrl+Shift+K" gives control, shift and "K". Repeating a modifier changes nothing, spaces
// are not trimmed, and the first part that cannot be read ends the parse with an error.
Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // The last piece runs to the end of the text. At least one token is pushed even for an empty
    // text, so tokens.back() below is valid.
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const auto quoted = [&] { return "the accelerator \"" + std::string{text} + "\""; };
  // Stops one short of the end, since the last token is the key; a lone "K" skips the loop and has
  // no modifiers.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string modifier = lower(tokens[i]);
    if (modifier == "ctrl" || modifier == "control" || modifier == "cmdorctrl" ||
        modifier == "commandorcontrol") {
      accelerator.control = true;
    } else if (modifier == "shift") {
      accelerator.shift = true;
    } else if (modifier == "alt" || modifier == "option") {
      accelerator.alt = true;
    } else if (modifier == "super" || modifier == "cmd" || modifier == "command" ||
               modifier == "meta") {
      accelerator.super = true;
    } else {
      return Error{"unknown modifier \"" + std::string{tokens[i]} + "\" in " + quoted()};
    }
  }
  auto key = key_name(tokens.back());
  if (!key) {
    return Error{"unknown key \"" + std::string{tokens.back()} + "\" in " + quoted()};
  }
  accelerator.key = std::move(*key);
  return accelerator;
}

// The modifiers come out in a fixed order whatever order they were written in, so "shift+ctrl+k"
// is shown as "Ctrl+Shift+K".
std::string accelerator_label(const Accelerator& accelerator) {
  std::string label;
  if (accelerator.control) label += "Ctrl+";
  if (accelerator.shift) label += "Shift+";
  if (accelerator.alt) label += "Alt+";
  if (accelerator.super) label += "Super+";
  return label + accelerator.key;
}

std::optional<PredefinedAction> predefined_by_name(std::string_view name) {
  for (const PredefinedName& entry : kPredefined) {
    if (entry.name == name) return entry.action;
  }
  return std::nullopt;
}

// at() throws std::out_of_range for a value past the table instead of reading beyond it.
std::string_view predefined_text(PredefinedAction action) {
  return kPredefined.at(static_cast<std::size_t>(action)).text;
}

std::optional<MenuItemKind> menu_kind_by_name(std::string_view name) {
  for (const auto& [kind, kind_name] : kKinds) {
    if (kind_name == name) return kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_name(MenuItemKind kind) {
  return kKinds.at(static_cast<std::size_t>(kind)).second;
}

json describe(const MenuItem& item) {
  return {{"rid", item.rid}, {"id", item.id}, {"kind", menu_kind_name(item.kind)}};
}

// Registers the finished item and gives it its identity. The rid is known only once the resource
// is added, so both it and the id that falls back to it are filled in through the shared pointer
// afterwards.
Result<std::shared_ptr<MenuItem>> Menus::adopt(MenuItem item) {
  auto made = std::make_shared<MenuItem>(std::move(item));
  made->rid = app_.resources().add(made, std::string{kMenuResource});
  if (made->id.empty()) made->id = rid_text(made->rid);
  return made;
}

// Builds the item first, then its children by recursion, and registers it last, so a parent gets
// its rid after the children described by its entry. Those children come first, followed by the
// `held` ones in their order. The pointers in `held` must not be null.
Result<std::shared_ptr<MenuItem>> Menus::make(const MenuEntry& entry,
                                              const std::vector<std::shared_ptr<MenuItem>>& held) {
  if (auto text = check_text(entry.text); !text) return text.error();
  MenuItem item;
  item.kind = entry.kind;
  item.id = entry.id;
  item.text = entry.text;
  item.enabled = entry.enabled;
  // The checked state is kept for check items only; on any other kind the flag in the entry is
  // dropped.
  item.checked = entry.kind == MenuItemKind::Check && entry.checked;
  if (entry.kind == MenuItemKind::Predefined) {
    item.predefined = entry.predefined;
    if (item.text.empty()) item.text = predefined_text(entry.predefined);
  }
  if (!entry.accelerator.empty()) {
    auto accelerator = parse_accelerator(entry.accelerator);
    if (!accelerator) return accelerator.error();
    item.accelerator = std::move(*accelerator);
  }
  // Checked before any child is made, as are the kinds of the held items below.
  if ((!entry.items.empty() || !held.empty()) && !holds_items(item)) {
    return Error{"only a menu or a submenu holds items"};
  }
  if (std::ranges::any_of(held,
                          [](const auto& child) { return child->kind == MenuItemKind::Menu; })) {
    return Error{"a menu cannot hold another menu; a submenu can"};
  }
  std::vector<std::shared_ptr<MenuItem>> children;
  for (const MenuEntry& child : entry.items) {
    if (child.kind == MenuItemKind::Menu) {
      return Error{"a menu cannot hold another menu; a submenu can"};
    }
    // A nested entry passes through the same checks, and its error is returned unchanged.
    auto made = make(child);
    if (!made) return made.error();
    children.push_back(std::move(*made));
  }
  children.insert(children.end(), held.begin(), held.end());
  item.items = std::move(children);
  return adopt(std::move(item));
}

Result<std::shared_ptr<MenuItem>> Menus::make_default() {
  using Action = PredefinedAction;
  const auto predefined = [](const std::vector<Action>& actions) {
    std::vector<MenuEntry> entries;
    entries.reserve(actions.size());
    for (Action action : actions) entries.push_back(MenuEntry::predefined_item(action));
    return entries;
  };
  MenuEntry bar;
  bar.kind = MenuItemKind::Menu;
  const std::string& name = app_.context().package.name;
  // An application without a package name still needs a title for its first submenu, hence "File".
  bar.items = {
      MenuEntry::submenu(
          name.empty() ? "File" : name,
          predefined({Action::About, Action::Separator, Action::CloseWindow, Action::Quit})),
      MenuEntry::submenu("Edit",
                         predefined({Action::Undo, Action::Redo, Action::Separator, Action::Cut,
                                     Action::Copy, Action::Paste, Action::SelectAll})),
      MenuEntry::submenu("View", predefined({Action::Fullscreen})),
      MenuEntry::submenu("Window", predefined({Action::Minimize, Action::Maximize,
                                               Action::Separator, Action::CloseWindow})),
  };
  return make(bar);
}

Result<std::shared_ptr<MenuItem>> Menus::find(std::uint32_t rid) const {
  auto item = app_.resources().get<MenuItem>(rid, kMenuResource);
  if (!item) return Error{"menu resource " + rid_text(rid) + " not found"};
  return item;
}

// All items are checked before the menu is touched, so an error leaves it as it was. The new items
// keep their order and go in before the one now at `position`.
Status Menus::insert(MenuItem& menu, std::optional<std::size_t> position,
                     const std::vector<std::shared_ptr<MenuItem>>& items) {
  if (!holds_items(menu)) {
    return Error{"menu item " + rid_text(menu.rid) + " is neither a menu nor a submenu"};
  }
  const std::size_t at = position.value_or(menu.items.size());
  // A position equal to the size is valid and appends: a menu of 3 items takes 0 to 3.
  if (at > menu.items.size()) {
    return Error{"position " + std::to_string(at) + " is past the end of a menu of " +
                 std::to_string(menu.items.size()) + " items"};
  }
  for (const auto& item : items) {
    if (item->kind == MenuItemKind::Menu) {
      return Error{"a menu cannot hold another menu; a submenu can"};
    }
    // If submenu A already holds B, putting A into B would make a loop that the recursive walks
    // could never leave. Putting an item into itself is caught here too.
    if (reaches(*item, menu)) {
      return Error{"menu item " + rid_text(item->rid) + " would hold itself"};
    }
  }
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(),
                    items.end());
  changed();
  return Done{};
}

// Looks only at the menu's direct items and takes out the first match, so an item inserted twice
// stays once. Its resource is left alone, and the item can be inserted again.
Status Menus::remove(MenuItem& menu, std::uint32_t item) {
  const auto found =
      std::ranges::find_if(menu.items, [&](const auto& child) { return child->rid == item; });
  if (found == menu.items.end()) {
    return Error{"menu item " + rid_text(item) + " is not in menu " + rid_text(menu.rid)};
  }
  menu.items.erase(found);
  changed();
  return Done{};
}

std::shared_ptr<MenuItem> Menus::remove_at(MenuItem& menu, std::size_t position) {
  if (position >= menu.items.size()) return nullptr;
  // The copied pointer keeps the item alive once the menu has let go of it.
  auto taken = menu.items[position];
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position));
  changed();
  return taken;
}

Status Menus::set_text(MenuItem& item, std::string text) {
  if (auto checked = check_text(text); !checked) return checked;
  item.text = std::move(text);
  changed();
  return Done{};
}

// Activation reads this flag from the model, so disabling an item takes effect at once, even
// before the windows have been given their menus again.
Status Menus::set_enabled(MenuItem& item, bool enabled) {
  item.enabled = enabled;
  changed();
  return Done{};
}

Status Menus::set_checked(MenuItem& item, bool checked) {
  if (item.kind != MenuItemKind::Check) {
    return Error{"menu item " + rid_text(item.rid) + " is not a check item"};
  }
  item.checked = checked;
  changed();
  return Done{};
}

// No accelerator, or an empty one, clears the present one. A text that cannot be parsed returns
// before anything is assigned, so the old accelerator stays.
Status Menus::set_accelerator(MenuItem& item, const std::optional<std::string>& accelerator) {
  if (item.kind != MenuItemKind::Normal && item.kind != MenuItemKind::Check) {
    return Error{"only a menu item or a check item has an accelerator"};
  }
  if (!accelerator || accelerator->empty()) {
    item.accelerator.reset();
  } else {
    auto parsed = parse_accelerator(*accelerator);
    if (!parsed) return parsed.error();
    item.accelerator = std::move(*parsed);
  }
  changed();
  return Done{};
}

Status Menus::set_icon(MenuItem& item, std::shared_ptr<const Icon> icon) {
  if (item.kind != MenuItemKind::Normal && item.kind != MenuItemKind::Submenu) {
    return Error{"only a menu item or a submenu has an icon"};
  }
  item.icon = std::move(icon);
  changed();
  return Done{};
}

// The window is checked first, so that the lookup in window_menus_, which adds a missing entry,
// never adds one for an unknown label. The result holds a null pointer when the window had no menu
// before.
Result<std::shared_ptr<MenuItem>> Menus::set_window_menu(const std::string& label,
                                                         std::shared_ptr<MenuItem> menu) {
  if (app_.window(label) == nullptr) return Error{"window `" + label + "` not found"};
  if (menu->kind != MenuItemKind::Menu) {
    return Error{"only a menu, not one of its items, can be a window's menu"};
  }
  auto& shown = window_menus_[label];
  auto previous = std::exchange(shown, std::move(menu));
  changed();
  return previous;
}

// Replaces the menu of every open window, including one set for that window alone. Windows made
// later take app_menu_ in window_created.
Result<std::shared_ptr<MenuItem>> Menus::set_app_menu(std::shared_ptr<MenuItem> menu) {
  if (menu->kind != MenuItemKind::Menu) {
    return Error{"only a menu, not one of its items, can be the application's menu"};
  }
  for (const auto& [label, window] : app_.windows()) {
    window_menus_[label] = menu;
  }
  // Must follow the loop, because it moves `menu` away; done earlier, the windows would be given a
  // null menu.
  auto previous = std::exchange(app_menu_, std::move(menu));
  changed();
  return previous;
}

// The menu is not recorded in window_menus_, so a later change does not show it again. The
// callback passed on keeps it alive while the window holds that callback.
Status Menus::popup(const std::string& label, const std::shared_ptr<MenuItem>& menu,
                    std::optional<std::pair<double, double>> at) {
  NativeWindow* window = app_.window(label);
  if (window == nullptr) return Error{"window `" + label + "` not found"};
  if (!holds_items(*menu)) {
    return Error{"menu item " + rid_text(menu->rid) + " is neither a menu nor a submenu"};
  }
  if (at && (at->first < 0 || at->second < 0)) {
    return Error{"a popup's position lies inside the web view"};
  }
  return window->popup_menu(menu, at, activation_in(label, menu));
}

std::shared_ptr<MenuItem> Menus::window_menu(std::string_view label) const {
  const auto found = window_menus_.find(label);
  return found == window_menus_.end() ? nullptr : found->second;
}

// Handlers of the same id add up and run in the order they were registered. The id need not belong
// to an item yet.
void Menus::on_item(std::string id, std::function<void()> handler) {
  handlers_.emplace(std::move(id), std::move(handler));
}

// Without an application menu the window gets no entry, and so no menu, until set_window_menu
// gives it one.
void Menus::window_created(const std::string& label) {
  if (app_menu_) {
    window_menus_[label] = app_menu_;
    changed();
  }
}

// A refresh already asked for goes through the remaining entries only, so it needs no cancelling.
void Menus::window_gone(const std::string& label) {
  window_menus_.erase(label);
}

// Three changes in one turn tell the trays three times but rebuild the window menus once. The
// trays come before the early return because their menus are not in window_menus_. The callback
// holds `this`, so the Menus must still exist when it runs.
void Menus::changed() {
  app_.trays().menus_changed();
  if (refresh_asked_ || window_menus_.empty()) return;
  refresh_asked_ = true;
  // Once, after the change is complete and never inside a backend's own activation: a menu
  // is rebuilt from the model whole.
  app_.backend().call_when_idle([this] {
    // Cleared before the menus are shown, so a change made during the refresh asks for another
    // one.
    refresh_asked_ = false;
    for (const auto& [label, menu] : window_menus_) show(label);
  });
}

void Menus::show(const std::string& label) {
  NativeWindow* window = app_.window(label);
  const auto menu = window_menu(label);
  if (window != nullptr && menu) window->set_menu(menu, activation_in(label, menu));
}

// The callback owns copies of the label and the menu pointer, as the backend may call it long
// after this returns. It holds `this` unowned.
MenuActivated Menus::activation_in(const std::string& label, std::shared_ptr<MenuItem> shown) {
  return
      [this, label, shown = std::move(shown)](std::uint32_t rid) { activated(label, shown, rid); };
}

void Menus::activated(const std::string& label, const std::shared_ptr<MenuItem>& shown,
                      std::uint32_t rid) {
  // The item the backend reports is looked up in what it was shown: an id it made up, or one
  // of an item taken out since, does nothing.
  MenuItem* found = shown ? find_under(*shown, rid) : nullptr;
  // The item's present state counts, not the state it was shown with. Menus and submenus only
  // open, so they are never reported as activated.
  if (found == nullptr || !found->enabled || holds_items(*found)) return;
  switch (found->kind) {
    case MenuItemKind::Predefined:
      perform(label, found->predefined);
      return;
    case MenuItemKind::Check:
      // Flipped before the event goes out, so pages and handlers that read the item find its new
      // state.
      found->checked = !found->checked;
      changed();
      break;
    default:
      break;
  }
  // The id is copied because a handler may change or release the item while the loop below still
  // runs.
  const std::string id = found->id;
  app_.events().emit(std::string{kMenuEvent}, id, std::nullopt);
  // The handlers are copied out before any is called. A handler that registers another for the
  // same id would otherwise extend the range being walked; this way the new one first runs at the
  // next activation.
  std::vector<std::function<void()>> called;
  for (auto [at, end] = handlers_.equal_range(id); at != end; ++at) called.push_back(at->second);
  for (const auto& handler : called) handler();
}

// Carries out a predefined item's action on the window. Neither the menu event nor native handlers
// take part, because activated returns right after this call.
void Menus::perform(const std::string& label, PredefinedAction action) {
  // Quit needs no window: a tray icon's menu, which belongs to none, offers it too.
  if (action == PredefinedAction::Quit) {
    app_.backend().exit_from_loop(0);
    return;
  }
  NativeWindow* window = app_.window(label);
  if (window == nullptr) return;
  switch (action) {
    case PredefinedAction::Separator:
      return;
    case PredefinedAction::Copy:
      window->run_editing_command(EditingCommand::Copy);
      return;
    case PredefinedAction::Cut:
      window->run_editing_command(EditingCommand::Cut);
      return;
    case PredefinedAction::Paste:
      window->run_editing_command(EditingCommand::Paste);
      return;
    case PredefinedAction::SelectAll:
      window->run_editing_command(EditingCommand::SelectAll);
      return;
    case PredefinedAction::Undo:
      window->run_editing_command(EditingCommand::Undo);
      return;
    case PredefinedAction::Redo:
      window->run_editing_command(EditingCommand::Redo);
      return;
    case PredefinedAction::Minimize:
      window->act(WindowAction::Minimize);
      return;
    case PredefinedAction::Maximize:
      window->act(WindowAction::ToggleMaximize);
      return;
    case PredefinedAction::Fullscreen:
      // Toggles by reading the window's present state, so it also works after full screen was
      // entered or left by other means.
      window->set_switch(WindowSwitch::Fullscreen, !window->states().fullscreen);
      return;
    case PredefinedAction::Hide:
      window->act(WindowAction::Hide);
      return;
    case PredefinedAction::CloseWindow:
      window->act(WindowAction::Close);
      return;
    case PredefinedAction::Quit:
      return;  // done above
    case PredefinedAction::About: {
      const PackageIdentity& package = app_.context().package;
      std::string text = package.version.to_string();
      // The description goes on a new line under the version; without one, the version stands
      // alone.
      if (!package.description.empty()) text += "\n" + std::string{package.description};
      window->show_about(package.name, text);
      return;
    }
  }
}

// ---- native code's menus, on the running application ----

Result<std::uint32_t> create_menu(const std::vector<MenuEntry>& items) {
  auto app = main_thread_application("menus");
  if (!app) return app.error();
  MenuEntry menu;
  menu.kind = MenuItemKind::Menu;
  menu.items = items;
  auto made = (*app)->menus().make(menu);
  if (!made) return made.error();
  return (*made)->rid;
}

namespace {
// Does the two lookups the functions below share: the running application, then the menu by its
// rid. Either error is passed on as it is. The application pointer is not owned, while the item is
// shared.
Result<std::pair<Application*, std::shared_ptr<MenuItem>>> menu_of(std::uint32_t menu) {
  auto app = main_thread_application("menus");
  if (!app) return app.error();
  auto found = (*app)->menus().find(menu);
  if (!found) return found.error();
  return std::pair{*app, std::move(*found)};
}
}  // namespace

// The menu shown before is dropped from the result; native code learns only whether the call
// worked.
Status set_window_menu(std::string_view window, std::uint32_t menu) {
  auto found = menu_of(menu);
  if (!found) return found.error();
  auto set = found->first->menus().set_window_menu(std::string{window}, found->second);
  if (!set) return set.error();
  return Done{};
}

Status set_app_menu(std::uint32_t menu) {
  auto found = menu_of(menu);
  if (!found) return found.error();
  auto set = found->first->menus().set_app_menu(found->second);
  if (!set) return set.error();
  return Done{};
}

Status popup_menu(std::uint32_t menu, std::string_view window,
                  std::optional<std::pair<double, double>> at) {
  auto found = menu_of(menu);
  if (!found) return found.error();
  return found->first->menus().popup(std::string{window}, found->second, at);
}

Status on_menu_item(std::string id, std::function<void()> handler) {
  auto app = main_thread_application("menus");
  if (!app) return app.error();
  (*app)->menus().on_item(std::move(id), std::move(handler));
  return Done{};
}

}  // namespace dremin
