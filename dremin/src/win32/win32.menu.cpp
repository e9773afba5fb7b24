// Menus on Windows: a window's menu bar is an HMENU set on the window; a popup is an HMENU
// tracked at a point of the client area. Both are made anew from the core's menu each time it
// changes. The command id of an item (from 1, in the order the menu is walked) stands for its
// resource id: the window's WM_COMMAND from its bar, and the choice a popup returns, report it.
#include <cmath>
#include <map>
#include <vector>

#include "win32/win32.handles.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

// Command ids are 16 bits on the wire; an item past the last gets none and cannot be chosen.
constexpr UINT kFirstCommand = 1;
constexpr std::size_t kMostCommands = 0x7FFF;

std::wstring label_of(const MenuItem& item) {
  std::wstring label;
  for (const wchar_t c : widen(item.text)) {
    label += c;
    if (c == L'&') label += L'&';  // a literal "&", not a mnemonic's mark
  }
  if (item.accelerator) label += L'\t' + widen(accelerator_label(*item.accelerator));
  return label;
}

void fill(HMENU menu, const MenuItem& parent, std::vector<std::uint32_t>& commands) {
  for (const auto& item : parent.items) {
    if (item->kind == MenuItemKind::Predefined && item->predefined == PredefinedAction::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->enabled ? MF_ENABLED : MF_GRAYED);
    const std::wstring label = label_of(*item);
    if (item->kind == MenuItemKind::Submenu) {
      HMENU submenu = CreatePopupMenu();
      fill(submenu, *item, commands);
      // The parent owns the submenu from here: it is destroyed with it.
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), label.c_str());
      continue;
    }
    if (commands.size() >= kMostCommands) continue;
    commands.push_back(item->rid);
    if (item->kind == MenuItemKind::Check && item->checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, kFirstCommand + commands.size() - 1, label.c_str());
  }
}

struct Bar {
  std::vector<std::uint32_t> commands;
  MenuActivated activated;
};

// The bar of each window that has one; the window owns its HMENU and destroys it with itself.
std::map<HWND, Bar>& bars() {
  static std::map<HWND, Bar> held;
  return held;
}

std::optional<std::uint32_t> item_of(const std::vector<std::uint32_t>& commands, UINT command) {
  if (command < kFirstCommand || command - kFirstCommand >= commands.size()) return std::nullopt;
  return commands[command - kFirstCommand];
}

}  // namespace

void set_menu_bar(HWND window, const std::shared_ptr<const MenuItem>& menu,
                  MenuActivated activated) {
  MenuHandle bar;
  std::vector<std::uint32_t> commands;
  if (menu) {
    bar.reset(CreateMenu());
    fill(bar.get(), *menu, commands);
  }
  // The menu the window had is its caller's to destroy once another takes its place.
  const MenuHandle previous{GetMenu(window)};
  SetMenu(window, bar.get());
  DrawMenuBar(window);
  bars().erase(window);
  if (bar) {
    static_cast<void>(bar.release());  // the window's now
    bars().emplace(window, Bar{std::move(commands), std::move(activated)});
  }
}

bool run_menu_command(HWND window, UINT command) {
  const auto found = bars().find(window);
  if (found == bars().end()) return false;
  const auto item = item_of(found->second.commands, command);
  if (!item) return false;
  // A copy: what the item does may give the window another bar.
  const MenuActivated activated = found->second.activated;
  activated(*item);
  return true;
}

void forget_menu_bar(HWND window) {
  bars().erase(window);
}

Status track_popup_menu(HWND window, const MenuItem& menu,
                        std::optional<std::pair<double, double>> at, double scale,
                        const MenuActivated& activated) {
  const MenuHandle popup{CreatePopupMenu()};
  std::vector<std::uint32_t> commands;
  fill(popup.get(), menu, commands);
  POINT point{};
  if (at) {
    point = {static_cast<LONG>(std::lround(at->first * scale)),
             static_cast<LONG>(std::lround(at->second * scale))};
    ClientToScreen(window, &point);
  } else {
    GetCursorPos(&point);
  }
  // A popup of a window that is not in the foreground would not close when clicked away from.
  SetForegroundWindow(window);
  const auto chosen = static_cast<UINT>(
      TrackPopupMenuEx(popup.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, point.x,
                       point.y, window, nullptr));
  if (const auto item = item_of(commands, chosen)) activated(*item);
  return Done{};
}

}  // namespace dremin::win32
