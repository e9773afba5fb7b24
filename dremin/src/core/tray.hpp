// The tray model, kept once for every backend: tray icons as resources, what each shows, the
// ids pages and native code name them by, and what a click does (the event pages hear, the
// native handlers, and opening the menu where the tray host does not). A backend only shows
// the look it is handed and reports what the user did.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/backend.hpp"
#include "dremin/result.hpp"
#include "dremin/tray.hpp"

namespace dremin {

class Application;

// What pages hear when the user clicks a tray icon; the payload is
// {id, type, button, position}.
inline constexpr std::string_view kTrayEvent = "dremin://tray";
// The resource kind of tray icons.
inline constexpr std::string_view kTrayResource = "tray";

// One icon: its resource id, its id, what it shows, and the backend's icon.
struct TrayIcon {
  std::uint32_t rid = 0;
  std::string id;
  TrayLook look;                   // look.menu is `menu`
  std::shared_ptr<MenuItem> menu;  // as the menu model keeps it
  std::unique_ptr<NativeTray> native;
};

// A tray event as pages are told of it.
[[nodiscard]] nlohmann::json describe(const TrayIcon& tray, const TrayEvent& event);

class Trays {
 public:
  explicit Trays(Application& app) : app_(app) {}

  using Made = std::function<void(Result<std::shared_ptr<TrayIcon>> made)>;
  // Puts an icon of `id` (made up from the resource id when empty) showing `look` and `menu`
  // (a Menu, or none) in the tray; `done` gets it once the desktop took it. An id may name
  // one icon at a time.
  void make(std::string id, TrayLook look, std::shared_ptr<MenuItem> menu, Made done);
  // The icon named `rid`, or the error pages get.
  [[nodiscard]] Result<std::shared_ptr<TrayIcon>> find(std::uint32_t rid) const;
  // The icon whose id is `id`, if any.
  [[nodiscard]] std::shared_ptr<TrayIcon> by_id(std::string_view id) const;
  // Takes the icon whose id is `id` out of the tray and closes its resource; false when none.
  bool remove_by_id(std::string_view id);

  // Changes what `tray` shows; the backend shows it at once.
  static Status change(TrayIcon& tray, const std::function<void(TrayLook&)>& edit);
  // Gives `tray` the menu `menu` (a Menu), or none.
  static Status set_menu(TrayIcon& tray, std::shared_ptr<MenuItem> menu);
  // Pops `tray`'s menu up at the pointer.
  Status show_menu(TrayIcon& tray);

  // Native handlers of the icon id `id`.
  void on_event(std::string id, std::function<void(const TrayEvent&)> handler);

  // The menu model reports that a menu changed: each icon showing a menu gets it again, on a
  // later turn (once however many changes).
  void menus_changed();

  // A backend reports that the user did `event` to `tray`.
  void reported(TrayIcon& tray, const TrayEvent& event);

 private:
  Application& app_;
  std::map<std::string, std::weak_ptr<TrayIcon>, std::less<>> by_id_;
  std::multimap<std::string, std::function<void(const TrayEvent&)>, std::less<>> handlers_;
  bool refresh_asked_ = false;
};

}  // namespace dremin
