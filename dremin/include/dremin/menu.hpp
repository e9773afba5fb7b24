// Native menus: a window's menu bar and context menus, built by native code or by pages (the
// "menu" facility), both held by the shell and named by resource ids. Activating an item
// tells the pages, as the event "dremin://menu" whose payload is the item's id, and calls the
// native handlers registered for that id. All of it on the main thread, on the running
// application (post calls there with dremin::dispatch).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dremin/result.hpp"

namespace dremin {

// Items whose action the shell knows; Separator has none.
enum class PredefinedAction : std::uint8_t {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  CloseWindow,
  Quit,
  About,
};

// Menu is a bar's or a popup's top level; Submenu opens from an item of another menu.
enum class MenuItemKind : std::uint8_t { Menu, Submenu, Normal, Check, Predefined };

// An item to build, with what it holds.
struct MenuEntry {
  MenuItemKind kind = MenuItemKind::Normal;
  // What pages and handlers are told on activation; made up from the resource id when empty.
  std::string id;
  // A predefined item's text may stay empty: it then has the shell's own.
  std::string text;
  bool enabled = true;
  bool checked = false;  // for Check items
  // Such as "CmdOrCtrl+Shift+K"; modifiers Ctrl (Control), Shift, Alt (Option), Super (Cmd,
  // Meta), CmdOrCtrl (here always Ctrl), then one key. Empty for none.
  std::string accelerator;
  PredefinedAction predefined = PredefinedAction::Separator;  // for Predefined items
  std::vector<MenuEntry> items;                               // for Menu and Submenu

  static MenuEntry item(std::string id, std::string text, std::string accelerator = {}) {
    MenuEntry entry;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.accelerator = std::move(accelerator);
    return entry;
  }
  static MenuEntry check(std::string id, std::string text, bool checked) {
    MenuEntry entry;
    entry.kind = MenuItemKind::Check;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.checked = checked;
    return entry;
  }
  static MenuEntry submenu(std::string text, std::vector<MenuEntry> items) {
    MenuEntry entry;
    entry.kind = MenuItemKind::Submenu;
    entry.text = std::move(text);
    entry.items = std::move(items);
    return entry;
  }
  static MenuEntry predefined_item(PredefinedAction action) {
    MenuEntry entry;
    entry.kind = MenuItemKind::Predefined;
    entry.predefined = action;
    return entry;
  }
};

// Builds a menu of `items`; the error says what is wrong with an item.
[[nodiscard]] Result<std::uint32_t> create_menu(const std::vector<MenuEntry>& items);
// Shows the menu `menu` as the menu bar of the window labelled `window`.
Status set_window_menu(std::string_view window, std::uint32_t menu);
// Shows the menu `menu` as the menu bar of every window, and of each window made later.
Status set_app_menu(std::uint32_t menu);
// Pops the menu `menu` up in the window labelled `window` at `at` (logical pixels in its web
// view), or at the pointer.
Status popup_menu(std::uint32_t menu, std::string_view window,
                  std::optional<std::pair<double, double>> at = std::nullopt);
// Calls `handler` each time an item whose id is `id` is activated, in any menu.
Status on_menu_item(std::string id, std::function<void()> handler);

}  // namespace dremin
