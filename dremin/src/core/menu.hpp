// The menu model, kept once for every backend: menus and their items as resources, what a page
// or native code may put together, the menu each window shows, and what activating an item
// does. A backend only shows what it is handed and reports which item was activated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backend.hpp"
#include "dremin/menu.hpp"
#include "dremin/result.hpp"

namespace dremin {

class Application;

// What pages hear when a menu item is activated; the payload is the item's id.
inline constexpr std::string_view kMenuEvent = "dremin://menu";
// The resource kind of menus and their items.
inline constexpr std::string_view kMenuResource = "menu";

// "CmdOrCtrl+Shift+K" read; the error says which part is wrong.
[[nodiscard]] Result<Accelerator> parse_accelerator(std::string_view text);
// As a menu shows it beside an item's text: "Ctrl+Shift+K".
[[nodiscard]] std::string accelerator_label(const Accelerator& accelerator);
// A predefined item by its page name ("select_all"); none for an unknown name.
[[nodiscard]] std::optional<PredefinedAction> predefined_by_name(std::string_view name);
// The text a predefined item has when it is given none.
[[nodiscard]] std::string_view predefined_text(PredefinedAction action);
// The kind a page names ("Menu", "Submenu", "MenuItem", "Check", "Predefined").
[[nodiscard]] std::optional<MenuItemKind> menu_kind_by_name(std::string_view name);
[[nodiscard]] std::string_view menu_kind_name(MenuItemKind kind);

// An item as pages are told of it: {rid, id, kind}.
[[nodiscard]] nlohmann::json describe(const MenuItem& item);

class Menus {
 public:
  explicit Menus(Application& app) : app_(app) {}

  // Makes `entry` (and what it holds) into items named by new resource ids; a menu or
  // submenu then holds the items `held` too, made before.
  Result<std::shared_ptr<MenuItem>> make(const MenuEntry& entry,
                                         const std::vector<std::shared_ptr<MenuItem>>& held = {});
  // The menu bar a window gets from create_default: the application's, edit and window menus.
  Result<std::shared_ptr<MenuItem>> make_default();
  // The item named `rid`, or the error pages get.
  [[nodiscard]] Result<std::shared_ptr<MenuItem>> find(std::uint32_t rid) const;

  // Puts `items` into the menu or submenu `menu` at `position` (its end when none). An item
  // may be in several menus; a menu cannot hold itself, nor a top-level menu.
  Status insert(MenuItem& menu, std::optional<std::size_t> position,
                const std::vector<std::shared_ptr<MenuItem>>& items);
  // Takes the item `item` out of `menu`.
  Status remove(MenuItem& menu, std::uint32_t item);
  // Takes the item at `position` out of `menu`; none when there is none.
  std::shared_ptr<MenuItem> remove_at(MenuItem& menu, std::size_t position);

  Status set_text(MenuItem& item, std::string text);
  Status set_enabled(MenuItem& item, bool enabled);
  Status set_checked(MenuItem& item, bool checked);
  Status set_accelerator(MenuItem& item, const std::optional<std::string>& accelerator);
  Status set_icon(MenuItem& item, std::shared_ptr<const Icon> icon);

  // Shows `menu` as the bar of the window `label`; the menu it showed before, if any.
  Result<std::shared_ptr<MenuItem>> set_window_menu(const std::string& label,
                                                    std::shared_ptr<MenuItem> menu);
  // Shows `menu` as the bar of every window, now and later; the previous such menu, if any.
  Result<std::shared_ptr<MenuItem>> set_app_menu(std::shared_ptr<MenuItem> menu);
  // Pops `menu` up in the window `label`.
  Status popup(const std::string& label, const std::shared_ptr<MenuItem>& menu,
               std::optional<std::pair<double, double>> at);
  // The menu shown in the window `label`, if any.
  [[nodiscard]] std::shared_ptr<MenuItem> window_menu(std::string_view label) const;

  // Native handlers of the item id `id`.
  void on_item(std::string id, std::function<void()> handler);

  // The application reports windows made and gone.
  void window_created(const std::string& label);
  void window_gone(const std::string& label);

  // A backend reports that the item `rid` of `shown` (a window's bar or a popup) was activated
  // in the window `label`: a check item flips, a predefined one does its action, any other
  // item, and a check item, is told to pages and native handlers by its id.
  void activated(const std::string& label, const std::shared_ptr<MenuItem>& shown,
                 std::uint32_t rid);

 private:
  Result<std::shared_ptr<MenuItem>> adopt(MenuItem item);
  // Every window showing a menu gets it again, on a later turn (once however many changes).
  void changed();
  void show(const std::string& label);
  MenuActivated activation_in(const std::string& label, std::shared_ptr<MenuItem> shown);
  void perform(const std::string& label, PredefinedAction action);

  Application& app_;
  std::map<std::string, std::shared_ptr<MenuItem>, std::less<>> window_menus_;
  std::shared_ptr<MenuItem> app_menu_;
  std::multimap<std::string, std::function<void()>, std::less<>> handlers_;
  bool refresh_asked_ = false;
};

}  // namespace dremin
