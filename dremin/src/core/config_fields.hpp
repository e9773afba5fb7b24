// The one table of the configuration fields that start-up checks: each field's name (its key in
// a window description and the name a refusal gives it), who acts on it, and the record member
// that holds it. The window description's JSON reader, the default check and each backend's
// list of what it honours are all made from these rows; adding a field is one row here.
//
// Not in the table, by design: fields that describe the application to build and packaging
// tools, which the running program never reads: productName, version, mainBinaryName (the
// package's names), devServerUrl and security.devContentSecurityPolicy (development runs, which
// this shell does not make), frontEndDirectory, buildCommands and bundle. The identifier is the
// application's identity, not a setting (the Linux backend names its data folders after it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "dremin/config.hpp"

namespace dremin {

// Who acts on a field: the core on every platform (the page scripts, the local origin's
// answers, window bookkeeping), or the backend, which declares the fields it honours.
enum class SettingActor : std::uint8_t { Core, Backend };

// One row: a field of `Record` holding a `Value`.
template <typename Record, typename Value>
struct ConfigField {
  using record_type = Record;
  using value_type = Value;

  std::string_view name;
  SettingActor actor{};
  Value Record::*member = nullptr;
};

template <typename Record, typename Value>
constexpr ConfigField<Record, Value> field(std::string_view name, SettingActor actor,
                                           Value Record::*member) {
  return {name, actor, member};
}

namespace config_rows {

using enum SettingActor;
using W = WindowConfig;
using A = AppConfig;
using S = SecurityConfig;

// Every field of a window, in the order of config.hpp. The core creates the windows marked for
// creation, under their labels, at their addresses.
inline constexpr std::tuple kWindowFields{
    field("label", Core, &W::label),
    field("create", Core, &W::create),
    field("url", Core, &W::url),
    field("userAgent", Backend, &W::userAgent),
    field("dragDropEnabled", Backend, &W::dragDropEnabled),
    field("center", Backend, &W::center),
    field("x", Backend, &W::x),
    field("y", Backend, &W::y),
    field("width", Backend, &W::width),
    field("height", Backend, &W::height),
    field("minWidth", Backend, &W::minWidth),
    field("minHeight", Backend, &W::minHeight),
    field("maxWidth", Backend, &W::maxWidth),
    field("maxHeight", Backend, &W::maxHeight),
    field("preventOverflow", Backend, &W::preventOverflow),
    field("resizable", Backend, &W::resizable),
    field("maximizable", Backend, &W::maximizable),
    field("minimizable", Backend, &W::minimizable),
    field("closable", Backend, &W::closable),
    field("title", Backend, &W::title),
    field("fullscreen", Backend, &W::fullscreen),
    field("focus", Backend, &W::focus),
    field("focusable", Backend, &W::focusable),
    field("transparent", Backend, &W::transparent),
    field("maximized", Backend, &W::maximized),
    field("visible", Backend, &W::visible),
    field("decorations", Backend, &W::decorations),
    field("alwaysOnBottom", Backend, &W::alwaysOnBottom),
    field("alwaysOnTop", Backend, &W::alwaysOnTop),
    field("visibleOnAllWorkspaces", Backend, &W::visibleOnAllWorkspaces),
    field("contentProtected", Backend, &W::contentProtected),
    field("skipTaskbar", Backend, &W::skipTaskbar),
    field("windowClassname", Backend, &W::windowClassname),
    field("noRedirectionBitmap", Backend, &W::noRedirectionBitmap),
    field("theme", Backend, &W::theme),
    field("titleBarStyle", Backend, &W::titleBarStyle),
    field("trafficLightPosition", Backend, &W::trafficLightPosition),
    field("hiddenTitle", Backend, &W::hiddenTitle),
    field("acceptFirstMouse", Backend, &W::acceptFirstMouse),
    field("tabbingIdentifier", Backend, &W::tabbingIdentifier),
    field("additionalBrowserArgs", Backend, &W::additionalBrowserArgs),
    field("shadow", Backend, &W::shadow),
    field("windowEffects", Backend, &W::windowEffects),
    field("incognito", Backend, &W::incognito),
    field("parent", Backend, &W::parent),
    field("proxyUrl", Backend, &W::proxyUrl),
    field("zoomHotkeysEnabled", Backend, &W::zoomHotkeysEnabled),
    field("browserExtensionsEnabled", Backend, &W::browserExtensionsEnabled),
    field("browserAcceleratorKeys", Backend, &W::browserAcceleratorKeys),
    field("useHttpsScheme", Backend, &W::useHttpsScheme),
    field("devtools", Backend, &W::devtools),
    field("backgroundColor", Backend, &W::backgroundColor),
    field("backgroundThrottling", Backend, &W::backgroundThrottling),
    field("javascriptDisabled", Backend, &W::javascriptDisabled),
    field("allowLinkPreview", Backend, &W::allowLinkPreview),
    field("disableInputAccessoryView", Backend, &W::disableInputAccessoryView),
    field("dataDirectory", Backend, &W::dataDirectory),
    field("dataStoreIdentifier", Backend, &W::dataStoreIdentifier),
    field("profileIdentifier", Backend, &W::profileIdentifier),
    field("scrollBarStyle", Backend, &W::scrollBarStyle),
    field("limitNavigationsToAppBoundDomains", Backend, &W::limitNavigationsToAppBoundDomains),
    field("activityName", Backend, &W::activityName),
    field("createdByActivityName", Backend, &W::createdByActivityName),
    field("requestedBySceneIdentifier", Backend, &W::requestedBySceneIdentifier),
    field("generalAutofillEnabled", Backend, &W::generalAutofillEnabled),
    field("onNewWindow", Backend, &W::onNewWindow),
};

// The application's fields; a SecurityConfig field is named with its record's name. The core
// gives pages the global interface and the prototype freeze, and answers the local origin with
// the policy and headers.
inline constexpr std::tuple kAppFields{
    field("globalScriptInterface", Core, &A::globalScriptInterface),
    field("trayIcon", Backend, &A::trayIcon),
    field("facilitySettings", Backend, &A::facilitySettings),
    field("security.contentSecurityPolicy", Core, &S::contentSecurityPolicy),
    field("security.freezePrototype", Core, &S::freezePrototype),
    field("security.cspModificationDisabled", Core, &S::cspModificationDisabled),
    field("security.headers", Core, &S::headers),
    field("security.capabilities", Backend, &S::capabilities),
    field("security.pattern", Backend, &S::pattern),
    field("security.localFileProtocol", Backend, &S::localFileProtocol),
    field("security.localFileProtocolScope", Backend, &S::localFileProtocolScope),
    field("security.allowDownloads", Backend, &S::allowDownloads),
    field("security.navigationOrigins", Backend, &S::navigationOrigins),
};

}  // namespace config_rows

using config_rows::kAppFields;
using config_rows::kWindowFields;

// A field's id is its place in the table: the window fields first, then the application's.
inline constexpr std::size_t kWindowFieldCount = std::tuple_size_v<decltype(kWindowFields)>;
inline constexpr std::size_t kSettingCount =
    kWindowFieldCount + std::tuple_size_v<decltype(kAppFields)>;

// Calls `visit(row, id)` for each row of `rows` in order until it returns true; returns whether
// one did. `first_id` is the id of the first row.
template <typename Rows, typename Visit>
constexpr bool find_row(const Rows& rows, std::size_t first_id, const Visit& visit) {
  return std::apply(
      [&](const auto&... row) {
        std::size_t id = first_id;
        return (visit(row, id++) || ...);
      },
      rows);
}

}  // namespace dremin
