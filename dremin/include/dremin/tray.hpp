// Tray icons: an icon in the desktop's tray (the notification area on Windows, a
// StatusNotifierItem on Linux) with a tooltip, a title and a menu made with dremin/menu.hpp,
// held by the shell and named by resource ids, as pages make them with the "tray" facility.
// A click on an icon tells the pages, as the event "dremin://tray" whose payload is
// {id, type, button, position}, and calls the native handlers registered for the icon's id.
// All of it on the main thread, on the running application (post calls there with
// dremin::dispatch).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dremin/context.hpp"
#include "dremin/result.hpp"

namespace dremin {

// What the user did to an icon. Enter and Leave come only where the desktop tells them.
enum class TrayEventKind : std::uint8_t { Click, DoubleClick, Enter, Leave };
enum class TrayButton : std::uint8_t { Left, Right, Middle };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  TrayButton button = TrayButton::Left;
  // Where on the screen, in physical pixels, where the desktop tells it.
  std::optional<std::pair<double, double>> position;
};

// An icon to put in the tray.
struct TrayOptions {
  // What pages and handlers are told the icon by; made up from the resource id when empty.
  std::string id;
  std::optional<Icon> icon;  // RGBA; none: an empty icon
  std::string tooltip;
  // Text shown beside the icon where the desktop shows any (the tray host's item title).
  std::string title;
  std::optional<std::uint32_t> menu;  // a menu from create_menu
  bool show_menu_on_left_click = true;
};

// Puts an icon in the tray; `done` is called on the main thread with its resource id once the
// desktop took it, or with why it did not (such as no tray on this desktop). The error is for
// a call that cannot even start (not on the main thread, no application running).
Status create_tray(TrayOptions options, std::function<void(Result<std::uint32_t>)> done);
// Takes the icon whose id is `id` out of the tray.
Status remove_tray(std::string_view id);
// Calls `handler` for each event of the icon whose id is `id`.
Status on_tray_event(std::string id, std::function<void(const TrayEvent&)> handler);

}  // namespace dremin
