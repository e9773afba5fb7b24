// Menus on Windows: a window's menu bar is an HMENU set on the window; a popup is an HMENU
// tracked at a point of the client area. Both are made anew from the core's menu each time it
// changes. The command id of an item (from 1, in the order the menu is walked) stands for its
// resource id: the window's WM_COMMAND from its bar, and the choice a popup returns, report it.
// A bar's accelerators are kept twice: as an accelerator table for the keys the window's own
// message loop sees, and as key combinations for those the web view reports.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

#include "win32/win32.bitmap.hpp"
#include "win32/win32.handles.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

// Command ids are 16 bits on the wire; an item past the last gets none and cannot be chosen.
constexpr UINT kFirstCommand = 1;
constexpr std::size_t kMostCommands = 0x7FFF;

void destroy_accelerators(HACCEL table) {
  DestroyAcceleratorTable(table);
}
using AcceleratorTable = Owned<HACCEL, destroy_accelerators>;

// The virtual key of an accelerator's key; 0 for none.
UINT virtual_key_of(std::string_view key) {
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])) != 0) {
    return static_cast<UINT>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' &&
      std::all_of(key.begin() + 1, key.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    const int number = std::stoi(std::string{key.substr(1)});
    return number >= 1 && number <= 24 ? static_cast<UINT>(VK_F1 + number - 1) : 0;
  }
  static constexpr std::array<std::pair<std::string_view, UINT>, 19> kNamed{{
      {"Enter", VK_RETURN},      {"Escape", VK_ESCAPE},   {"Tab", VK_TAB},
      {"Space", VK_SPACE},       {"Backspace", VK_BACK},  {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},     {"Home", VK_HOME},       {"End", VK_END},
      {"PageUp", VK_PRIOR},      {"PageDown", VK_NEXT},   {"Up", VK_UP},
      {"Down", VK_DOWN},         {"Left", VK_LEFT},       {"Right", VK_RIGHT},
      {"Plus", VK_OEM_PLUS},     {"Minus", VK_OEM_MINUS}, {"Comma", VK_OEM_COMMA},
      {"Period", VK_OEM_PERIOD},
  }};
  for (const auto& [name, code] : kNamed) {
    if (name == key) return code;
  }
  return 0;
}

// A key combination as pressed: the virtual key and the modifiers held.
struct Chord {
  UINT key = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Chord&) const = default;
};

std::optional<Chord> chord_of(const Accelerator& accelerator) {
  const UINT key = virtual_key_of(accelerator.key);
  if (key == 0) return std::nullopt;
  return Chord{key, accelerator.control, accelerator.shift, accelerator.alt, accelerator.super};
}

// The item's icon as a 32-bit bitmap of premultiplied pixels, rows from the top, at the size
// of the menu's check marks; none when it has no icon.
BitmapHandle bitmap_of(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) {
    return {};
  }
  const int side = std::max(GetSystemMetrics(SM_CXMENUCHECK), 16);
  BITMAPINFO info = top_down_bitmap_info(side, side);
  void* bits = nullptr;
  BitmapHandle bitmap{CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (!bitmap || bits == nullptr) return {};
  auto* to = static_cast<std::uint8_t*>(bits);
  for (int y = 0; y < side; ++y) {
    const std::size_t from_y = std::size_t(y) * icon.height / side;
    for (int x = 0; x < side; ++x) {
      const std::size_t from_x = std::size_t(x) * icon.width / side;
      const std::uint8_t* pixel = &icon.rgba[(from_y * icon.width + from_x) * 4];
      const unsigned alpha = pixel[3];
      std::uint8_t* out = to + (std::size_t(y) * side + x) * 4;  // NOLINT
      out[0] = static_cast<std::uint8_t>(pixel[2] * alpha / 255);
      out[1] = static_cast<std::uint8_t>(pixel[1] * alpha / 255);
      out[2] = static_cast<std::uint8_t>(pixel[0] * alpha / 255);
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return bitmap;
}

std::wstring label_of(const MenuItem& item) {
  std::wstring label;
  for (const wchar_t c : widen(item.text)) {
    label += c;
    if (c == L'&') label += L'&';  // a literal "&", not a mnemonic's mark
  }
  if (item.accelerator) label += L'\t' + widen(accelerator_label(*item.accelerator));
  return label;
}

// What a menu's handle needs beside it: the item of each command id, the enabled items'
// accelerators, and the bitmaps its items show (which a menu does not destroy).
struct Built {
  std::vector<std::uint32_t> commands;
  std::vector<std::pair<Chord, UINT>> chords;
  std::vector<BitmapHandle> bitmaps;
};

void show_icon(HMENU menu, UINT position, const MenuItem& item, Built& built) {
  if (!item.icon) return;
  BitmapHandle bitmap = bitmap_of(*item.icon);
  if (!bitmap) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP;
  info.hbmpItem = bitmap.get();
  if (SetMenuItemInfoW(menu, position, TRUE, &info) != FALSE) {
    built.bitmaps.push_back(std::move(bitmap));
  }
}

void fill(HMENU menu, const MenuItem& parent, Built& built) {
  for (const auto& item : parent.items) {
    if (item->kind == MenuItemKind::Predefined && item->predefined == PredefinedAction::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->enabled ? MF_ENABLED : MF_GRAYED);
    const std::wstring label = label_of(*item);
    const auto position = static_cast<UINT>(GetMenuItemCount(menu));
    if (item->kind == MenuItemKind::Submenu) {
      HMENU submenu = CreatePopupMenu();
      fill(submenu, *item, built);
      // The parent owns the submenu from here: it is destroyed with it.
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), label.c_str());
      show_icon(menu, position, *item, built);
      continue;
    }
    if (built.commands.size() >= kMostCommands) continue;
    built.commands.push_back(item->rid);
    const auto command = static_cast<UINT>(kFirstCommand + built.commands.size() - 1);
    if (item->kind == MenuItemKind::Check && item->checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, command, label.c_str());
    show_icon(menu, position, *item, built);
    if (item->accelerator && item->enabled) {
      if (const auto chord = chord_of(*item->accelerator)) {
        built.chords.emplace_back(*chord, command);
      }
    }
  }
}

// The accelerator table of the chords a window's own message loop can translate: those
// without the Windows key, which the table has no flag for.
AcceleratorTable accelerator_table(const std::vector<std::pair<Chord, UINT>>& chords) {
  std::vector<ACCEL> entries;
  for (const auto& [chord, command] : chords) {
    if (chord.super) continue;
    BYTE flags = FVIRTKEY;
    if (chord.control) flags |= FCONTROL;
    if (chord.shift) flags |= FSHIFT;
    if (chord.alt) flags |= FALT;
    entries.push_back(ACCEL{flags, static_cast<WORD>(chord.key), static_cast<WORD>(command)});
  }
  if (entries.empty()) return {};
  return AcceleratorTable{
      CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()))};
}

struct Bar {
  Built built;
  AcceleratorTable accelerators;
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

bool held(int key) {
  return (static_cast<unsigned short>(GetKeyState(key)) & 0x8000U) != 0;
}

}  // namespace

void set_menu_bar(HWND window, const std::shared_ptr<const MenuItem>& menu,
                  MenuActivated activated) {
  MenuHandle bar;
  Built built;
  if (menu) {
    bar.reset(CreateMenu());
    fill(bar.get(), *menu, built);
  }
  // The menu the window had is its caller's to destroy once another takes its place, before
  // the bitmaps its items showed.
  MenuHandle previous{GetMenu(window)};
  SetMenu(window, bar.get());
  DrawMenuBar(window);
  auto old = bars().extract(window);
  if (bar) {
    static_cast<void>(bar.release());  // the window's now
    AcceleratorTable accelerators = accelerator_table(built.chords);
    bars().emplace(window, Bar{std::move(built), std::move(accelerators), std::move(activated)});
  }
  previous.reset();  // before `old` and its bitmaps go
}

bool run_menu_command(HWND window, UINT command) {
  const auto found = bars().find(window);
  if (found == bars().end()) return false;
  const auto item = item_of(found->second.built.commands, command);
  if (!item) return false;
  // A copy: what the item does may give the window another bar.
  const MenuActivated activated = found->second.activated;
  activated(*item);
  return true;
}

std::function<void()> menu_accelerator_action(HWND window, UINT key) {
  const auto found = bars().find(window);
  if (found == bars().end()) return {};
  const Chord pressed{key, held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU),
                      held(VK_LWIN) || held(VK_RWIN)};
  const Bar& bar = found->second;
  for (const auto& [chord, command] : bar.built.chords) {
    if (chord != pressed) continue;
    const auto item = item_of(bar.built.commands, command);
    if (!item) return {};
    return [activated = bar.activated, item = *item] { activated(item); };
  }
  return {};
}

bool translate_menu_accelerator(MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  const HWND window = GetAncestor(message.hwnd, GA_ROOT);
  const auto found = bars().find(window);
  if (found == bars().end() || !found->second.accelerators) return false;
  return TranslateAcceleratorW(window, found->second.accelerators.get(), &message) != FALSE;
}

void forget_menu_bar(HWND window) {
  bars().erase(window);
}

Status track_popup_menu(HWND window, const MenuItem& menu,
                        std::optional<std::pair<double, double>> at, double scale,
                        const MenuActivated& activated) {
  // The bitmaps outlive the menu that shows them.
  Built built;
  const MenuHandle popup{CreatePopupMenu()};
  fill(popup.get(), menu, built);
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
  if (const auto item = item_of(built.commands, chosen)) activated(*item);
  return Done{};
}

}  // namespace dremin::win32
