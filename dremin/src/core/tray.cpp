/*
 * Carries tray icons from request to removal. Creation is asynchronous: a given id is claimed in a
 * map of weak pointers, the backend is asked, and its answer brings the native icon and a resource
 * entry that holds the icon from then on. Later changes go to the native icon first and are kept
 * only if it accepts them. User events come in through callbacks handed over at creation and go to
 * pages, then to native handlers, and may end with the menu being shown. The free functions at the
 * end give native code access to the same model.
 */
#include "core/tray.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/application.hpp"
#include "core/facility.hpp"
#include "dremin/log.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Both name tables are indexed by the enumerator's numeric value, so their order has to follow the
// enums; at() throws for a value past the end.
constexpr std::array<std::string_view, 4> kKindNames{"Click", "DoubleClick", "Enter", "Leave"};
constexpr std::array<std::string_view, 3> kButtonNames{"Left", "Right", "Middle"};

// Double clicks and the middle button open nothing, whatever the look says.
bool opens_menu(const TrayLook& look, const TrayEvent& event) {
  if (event.kind != TrayEventKind::Click) return false;
  return (event.button == TrayButton::Left && look.menu_on_left_click) ||
         (event.button == TrayButton::Right && look.menu_on_right_click);
}

}  // namespace

json describe(const TrayIcon& tray, const TrayEvent& event) {
  // Enter and Leave involve no button, so pages get null for it, as they do for a position the
  // backend did not give.
  const bool pressed =
      event.kind == TrayEventKind::Click || event.kind == TrayEventKind::DoubleClick;
  return {
      {"id", tray.id},
      {"rid", tray.rid},
      {"type", kKindNames.at(static_cast<std::size_t>(event.kind))},
      {"button", pressed ? json(kButtonNames.at(static_cast<std::size_t>(event.button))) : json()},
      {"position",
       event.position ? physical_position(event.position->first, event.position->second) : json()},
  };
}

void Trays::make(std::string id, TrayLook look, std::shared_ptr<MenuItem> menu, Made done) {
  // by_id() locks the weak pointer, so an id whose icon is already gone counts as free. An empty
  // id skips the check because it is filled in only after the desktop answers.
  if (!id.empty() && by_id(id)) {
    done(Error{"a tray icon with the id `" + id + "` exists already"});
    return;
  }
  if (menu && menu->kind != MenuItemKind::Menu) {
    done(Error{"only a menu, not one of its items, can be a tray icon's menu"});
    return;
  }
  auto tray = std::make_shared<TrayIcon>();
  tray->id = std::move(id);
  tray->look = std::move(look);
  tray->look.menu = menu;
  tray->menu = std::move(menu);
  // The two event callbacks hold the icon weakly: they do not keep it alive and do nothing once it
  // is gone. The completion callback holds it strongly, since until the answer comes no resource
  // entry does.
  const std::weak_ptr<TrayIcon> weak = tray;
  // The id is taken while the desktop answers, so that a second icon cannot claim it.
  if (!tray->id.empty()) by_id_[tray->id] = weak;
  app_.backend().create_tray(
      tray->look,
      [this, weak](const TrayEvent& event) {
        if (auto held = weak.lock()) reported(*held, event);
      },
      [this, weak](std::uint32_t item) {
        // A menu of the tray belongs to no window: its window actions do nothing.
        if (auto held = weak.lock()) app_.menus().activated({}, held->menu, item);
      },
      [this, tray, done = std::move(done)](Result<std::unique_ptr<NativeTray>> made) {
        if (!made) {
          // The claim made before asking is given up, so the id can be tried again.
          if (!tray->id.empty()) by_id_.erase(tray->id);
          done(made.error());
          return;
        }
        tray->native = std::move(*made);
        tray->rid = app_.resources().add(tray, std::string{kTrayResource});
        // An icon asked for without an id is named after its resource, so rid 7 gives the id "7".
        // This has to follow add(), which hands out the rid.
        if (tray->id.empty()) tray->id = std::to_string(tray->rid);
        by_id_[tray->id] = tray;
        done(tray);
      });
}

Result<std::shared_ptr<TrayIcon>> Trays::find(std::uint32_t rid) const {
  auto tray = app_.resources().get<TrayIcon>(rid, kTrayResource);
  if (!tray) return Error{"tray resource " + std::to_string(rid) + " not found"};
  return tray;
}

std::shared_ptr<TrayIcon> Trays::by_id(std::string_view id) const {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second.lock();
}

bool Trays::remove_by_id(std::string_view id) {
  const auto tray = by_id(id);
  // An icon the desktop has not answered for yet is treated as absent: it has no resource to
  // close.
  if (!tray || !tray->native) return false;
  by_id_.erase(by_id_.find(id));
  // This drops the table's hold. The native icon is destroyed along with the TrayIcon when the
  // last shared pointer goes, and the local one lasts until the return.
  app_.resources().close(tray->rid);
  return true;
}

Status Trays::change(TrayIcon& tray, const std::function<void(TrayLook&)>& edit) {
  // The edit works on a copy, so a refused update leaves the stored look as it was. The menu is
  // put back after the edit, which therefore cannot change it; set_menu() is the way to do that.
  TrayLook changed = tray.look;
  edit(changed);
  changed.menu = tray.menu;
  if (tray.native) {
    if (auto shown = tray.native->update(changed); !shown) return shown;
  }
  tray.look = std::move(changed);
  return Done{};
}

Status Trays::set_menu(TrayIcon& tray, std::shared_ptr<MenuItem> menu) {
  if (menu && menu->kind != MenuItemKind::Menu) {
    return Error{"only a menu, not one of its items, can be a tray icon's menu"};
  }
  // change() copies tray.menu into the look, so the new menu must be in place before the call, and
  // an empty edit is enough. On failure only the menu pointer has to be restored.
  const auto previous = std::exchange(tray.menu, std::move(menu));
  auto shown = change(tray, [](TrayLook&) {});
  if (!shown) tray.menu = previous;
  return shown;
}

Status Trays::show_menu(TrayIcon& tray) {
  if (app_.backend().tray_traits().host_shows_menu) {
    return Error{"the desktop's tray opens a tray icon's menu itself; an application cannot"};
  }
  if (!tray.menu) return Error{"tray icon `" + tray.id + "` has no menu"};
  if (!tray.native) return Error{"tray icon `" + tray.id + "` is not in the tray yet"};
  return tray.native->show_menu();
}

void Trays::on_event(std::string id, std::function<void(const TrayEvent&)> handler) {
  // Handlers belong to the id, not to an icon: they may be added before the icon exists, several
  // may share an id, and removing the icon leaves them in place for a later one of the same id.
  handlers_.emplace(std::move(id), std::move(handler));
}

void Trays::menus_changed() {
  // A pending refresh covers this change too, since it reads the icons and their looks when it
  // runs.
  if (refresh_asked_) return;
  const bool any = std::ranges::any_of(by_id_, [](const auto& entry) {
    const auto tray = entry.second.lock();
    return tray && tray->menu && tray->native;
  });
  if (!any) return;
  refresh_asked_ = true;
  // Once, after the change is complete and never inside a backend's own activation.
  app_.backend().call_when_idle([this] {
    // Cleared before the updates, so that a change reported during them asks for another refresh.
    refresh_asked_ = false;
    // Strong pointers are gathered first: the updates then run without walking the map, and each
    // icon lives through its own.
    std::vector<std::shared_ptr<TrayIcon>> showing;
    for (const auto& [id, weak] : by_id_) {
      if (auto tray = weak.lock(); tray && tray->menu && tray->native) showing.push_back(tray);
    }
    for (const auto& tray : showing) {
      if (auto shown = tray->native->update(tray->look); !shown) {
        log(LogLevel::Warning, "tray icon `" + tray->id + "`: " + shown.error().message);
      }
    }
  });
}

void Trays::reported(TrayIcon& tray, const TrayEvent& event) {
  // What the handlers do may remove the icon: it is held until the end.
  const auto held = by_id(tray.id);
  // An icon already removed, or one still without an id, is not found, and its event is dropped.
  if (!held) return;
  app_.events().emit(std::string{kTrayEvent}, describe(tray, event), std::nullopt);
  // The handlers are copied before the first is called, so one that a handler registers for the
  // same id is not called for this event.
  std::vector<std::function<void(const TrayEvent&)>> called;
  for (auto [at, end] = handlers_.equal_range(tray.id); at != end; ++at) {
    called.push_back(at->second);
  }
  for (const auto& handler : called) handler(event);
  // A handler may have taken the icon out: its menu opens no more.
  if (by_id(held->id) != held) return;
  if (held->menu && held->native && !app_.backend().tray_traits().host_shows_menu &&
      opens_menu(held->look, event)) {
    if (auto shown = held->native->show_menu(); !shown) {
      log(LogLevel::Warning, "tray icon `" + held->id + "`: " + shown.error().message);
    }
  }
}

// ---- native code's tray icons, on the running application ----

Status create_tray(TrayOptions options, std::function<void(Result<std::uint32_t>)> done) {
  // Errors found before make() come back as the Status and leave `done` uncalled; those from
  // make() go to `done`. Done{} therefore does not mean that the icon is in the tray.
  auto app = main_thread_application("tray icons");
  if (!app) return app.error();
  TrayLook look;
  if (options.icon) look.icon = std::make_shared<const Icon>(std::move(*options.icon));
  look.tooltip = std::move(options.tooltip);
  look.title = std::move(options.title);
  look.menu_on_left_click = options.show_menu_on_left_click;
  std::shared_ptr<MenuItem> menu;
  if (options.menu) {
    auto found = (*app)->menus().find(*options.menu);
    if (!found) return found.error();
    menu = std::move(*found);
  }
  (*app)->trays().make(std::move(options.id), std::move(look), std::move(menu),
                       [done = std::move(done)](Result<std::shared_ptr<TrayIcon>> made) {
                         if (!made) {
                           done(made.error());
                           return;
                         }
                         done((*made)->rid);
                       });
  return Done{};
}

Status remove_tray(std::string_view id) {
  auto app = main_thread_application("tray icons");
  if (!app) return app.error();
  if (!(*app)->trays().remove_by_id(id)) {
    return Error{"no tray icon has the id `" + std::string{id} + "`"};
  }
  return Done{};
}

Status on_tray_event(std::string id, std::function<void(const TrayEvent&)> handler) {
  auto app = main_thread_application("tray icons");
  if (!app) return app.error();
  (*app)->trays().on_event(std::move(id), std::move(handler));
  return Done{};
}

}  // namespace dremin
