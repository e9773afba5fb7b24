// Which commands of the built-in facilities a platform cannot carry out, and why: the core's
// own list of the commands no desktop platform has (its tables lack them), and the type of the
// lists each backend adds of the commands its platform lacks (gtk.command_support.hpp,
// win32.command_support.hpp). Plain data, so that the build-time table of every command
// (dremin-command-table) reads all of them on any host.
#pragma once

#include <array>
#include <string_view>

namespace dremin {

struct UnsupportedCommand {
  std::string_view facility;  // "window"
  std::string_view command;   // "set_badge_label"
  std::string_view reason;    // why the platform has no such operation
};

// Commands of the namespaces that no table of the core has: they belong to other systems.
inline constexpr auto kCommandsOfOtherSystems = std::to_array<UnsupportedCommand>({
    {"app", "fetch_data_store_identifiers",
     "data stores named by identifiers are macOS's and iOS's"},
    {"app", "remove_data_store", "data stores named by identifiers are macOS's and iOS's"},
    {"app", "fetch_profile_identifiers", "web view profiles by identifier are Android's"},
    {"app", "remove_profile", "web view profiles by identifier are Android's"},
    {"app", "set_dock_visibility", "the dock is macOS's"},
    {"menu", "set_as_help_menu_for_nsapp", "the application's help menu is macOS's"},
    {"menu", "set_as_windows_menu_for_nsapp", "the application's window menu is macOS's"},
    {"tray", "set_icon_as_template", "template icons are macOS's"},
    {"tray", "set_icon_templated", "template icons are macOS's"},
    {"tray", "set_icon_with_as_template", "template icons are macOS's"},
    {"tray", "set_native_icon", "named system images for tray icons are macOS's"},
    {"tray", "set_temp_dir_path",
     "tray icons are handed to the desktop as pixels, so no icon files are written"},
    {"webview", "create_webview", "a window hosts exactly one web view"},
    {"webview", "create_webview_window", "a window hosts exactly one web view"},
    {"webview", "reparent", "a window hosts exactly one web view"},
    {"webview", "webview_close", "a window hosts exactly one web view: close its window"},
    {"window", "activity_name", "activities are Android's"},
    {"window", "scene_identifier", "scenes are iOS's"},
    {"window", "set_badge_count", "a count on a window's taskbar entry is macOS's and iOS's"},
    {"window", "set_badge_label", "a text badge is macOS's"},
    {"window", "set_simple_fullscreen", "fullscreen without a space of its own is macOS's"},
    {"window", "set_title_bar_style", "title bar styles are macOS's"},
    {"window", "set_fullscreen_on_monitor",
     "a window goes fullscreen on the monitor that shows it: move it there first"},
});

}  // namespace dremin
