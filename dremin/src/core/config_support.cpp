// The one list of checked configuration fields, each with its default and who acts on it.
//
// Not checked, by design: fields that describe the application to build and packaging tools,
// which the running program never reads: productName, version, mainBinaryName (the package's
// names), devServerUrl and security.devContentSecurityPolicy (development runs, which this
// shell does not make), frontEndDirectory, buildCommands and bundle. The identifier is the
// application's identity, not a setting (the Linux backend names its data folders after it).
#include "core/config_support.hpp"

#include <algorithm>
#include <array>

namespace dremin {
namespace {

using enum SettingActor;

template <typename Record>
struct Field {
  std::string_view name;
  SettingActor actor{};
  bool (*is_default)(const Record&);
};

// One default record per type, shared by every field's check (a static inside each check would
// be one whole record per field).
const WindowConfig& default_window() {
  static const WindowConfig defaults{};
  return defaults;
}

const AppConfig& default_app() {
  static const AppConfig defaults{};
  return defaults;
}

template <auto Member>
bool window_default(const WindowConfig& window) {
  return window.*Member == default_window().*Member;
}

template <auto Member>
bool app_default(const AppConfig& config) {
  return config.*Member == default_app().*Member;
}

template <auto Member>
bool security_default(const AppConfig& config) {
  return config.security.*Member == default_app().security.*Member;
}

using W = WindowConfig;
using S = SecurityConfig;

// The core creates the windows marked for creation, under their labels, at their addresses.
const auto kWindowFields = std::to_array<Field<WindowConfig>>({
    {"label", Core, window_default<&W::label>},
    {"create", Core, window_default<&W::create>},
    {"url", Core, window_default<&W::url>},
    {"userAgent", Backend, window_default<&W::userAgent>},
    {"dragDropEnabled", Backend, window_default<&W::dragDropEnabled>},
    {"center", Backend, window_default<&W::center>},
    {"x", Backend, window_default<&W::x>},
    {"y", Backend, window_default<&W::y>},
    {"width", Backend, window_default<&W::width>},
    {"height", Backend, window_default<&W::height>},
    {"minWidth", Backend, window_default<&W::minWidth>},
    {"minHeight", Backend, window_default<&W::minHeight>},
    {"maxWidth", Backend, window_default<&W::maxWidth>},
    {"maxHeight", Backend, window_default<&W::maxHeight>},
    {"preventOverflow", Backend, window_default<&W::preventOverflow>},
    {"resizable", Backend, window_default<&W::resizable>},
    {"maximizable", Backend, window_default<&W::maximizable>},
    {"minimizable", Backend, window_default<&W::minimizable>},
    {"closable", Backend, window_default<&W::closable>},
    {"title", Backend, window_default<&W::title>},
    {"fullscreen", Backend, window_default<&W::fullscreen>},
    {"focus", Backend, window_default<&W::focus>},
    {"focusable", Backend, window_default<&W::focusable>},
    {"transparent", Backend, window_default<&W::transparent>},
    {"maximized", Backend, window_default<&W::maximized>},
    {"visible", Backend, window_default<&W::visible>},
    {"decorations", Backend, window_default<&W::decorations>},
    {"alwaysOnBottom", Backend, window_default<&W::alwaysOnBottom>},
    {"alwaysOnTop", Backend, window_default<&W::alwaysOnTop>},
    {"visibleOnAllWorkspaces", Backend, window_default<&W::visibleOnAllWorkspaces>},
    {"contentProtected", Backend, window_default<&W::contentProtected>},
    {"skipTaskbar", Backend, window_default<&W::skipTaskbar>},
    {"windowClassname", Backend, window_default<&W::windowClassname>},
    {"noRedirectionBitmap", Backend, window_default<&W::noRedirectionBitmap>},
    {"theme", Backend, window_default<&W::theme>},
    {"titleBarStyle", Backend, window_default<&W::titleBarStyle>},
    {"trafficLightPosition", Backend, window_default<&W::trafficLightPosition>},
    {"hiddenTitle", Backend, window_default<&W::hiddenTitle>},
    {"acceptFirstMouse", Backend, window_default<&W::acceptFirstMouse>},
    {"tabbingIdentifier", Backend, window_default<&W::tabbingIdentifier>},
    {"additionalBrowserArgs", Backend, window_default<&W::additionalBrowserArgs>},
    {"shadow", Backend, window_default<&W::shadow>},
    {"windowEffects", Backend, window_default<&W::windowEffects>},
    {"incognito", Backend, window_default<&W::incognito>},
    {"parent", Backend, window_default<&W::parent>},
    {"proxyUrl", Backend, window_default<&W::proxyUrl>},
    {"zoomHotkeysEnabled", Backend, window_default<&W::zoomHotkeysEnabled>},
    {"browserExtensionsEnabled", Backend, window_default<&W::browserExtensionsEnabled>},
    {"browserAcceleratorKeys", Backend, window_default<&W::browserAcceleratorKeys>},
    {"useHttpsScheme", Backend, window_default<&W::useHttpsScheme>},
    {"devtools", Backend, window_default<&W::devtools>},
    {"backgroundColor", Backend, window_default<&W::backgroundColor>},
    {"backgroundThrottling", Backend, window_default<&W::backgroundThrottling>},
    {"javascriptDisabled", Backend, window_default<&W::javascriptDisabled>},
    {"allowLinkPreview", Backend, window_default<&W::allowLinkPreview>},
    {"disableInputAccessoryView", Backend, window_default<&W::disableInputAccessoryView>},
    {"dataDirectory", Backend, window_default<&W::dataDirectory>},
    {"dataStoreIdentifier", Backend, window_default<&W::dataStoreIdentifier>},
    {"profileIdentifier", Backend, window_default<&W::profileIdentifier>},
    {"scrollBarStyle", Backend, window_default<&W::scrollBarStyle>},
    {"limitNavigationsToAppBoundDomains", Backend,
     window_default<&W::limitNavigationsToAppBoundDomains>},
    {"activityName", Backend, window_default<&W::activityName>},
    {"createdByActivityName", Backend, window_default<&W::createdByActivityName>},
    {"requestedBySceneIdentifier", Backend, window_default<&W::requestedBySceneIdentifier>},
    {"generalAutofillEnabled", Backend, window_default<&W::generalAutofillEnabled>},
    {"onNewWindow", Backend, window_default<&W::onNewWindow>},
});

// The core gives pages the global interface and the prototype freeze, and answers the local
// origin with the policy and headers; nothing acts on the others yet.
const auto kAppFields = std::to_array<Field<AppConfig>>({
    {"globalScriptInterface", Core, app_default<&AppConfig::globalScriptInterface>},
    {"trayIcon", Backend, app_default<&AppConfig::trayIcon>},
    {"facilitySettings", Backend, app_default<&AppConfig::facilitySettings>},
    {"security.contentSecurityPolicy", Core, security_default<&S::contentSecurityPolicy>},
    {"security.freezePrototype", Core, security_default<&S::freezePrototype>},
    {"security.cspModificationDisabled", Core, security_default<&S::cspModificationDisabled>},
    {"security.headers", Core, security_default<&S::headers>},
    {"security.capabilities", Backend, security_default<&S::capabilities>},
    {"security.pattern", Backend, security_default<&S::pattern>},
    {"security.localFileProtocol", Backend, security_default<&S::localFileProtocol>},
    {"security.localFileProtocolScope", Backend, security_default<&S::localFileProtocolScope>},
    {"security.allowDownloads", Backend, security_default<&S::allowDownloads>},
    {"security.navigationOrigins", Backend, security_default<&S::navigationOrigins>},
});

template <typename Record>
Status check_fields(std::span<const Field<Record>> fields, const Record& record,
                    std::span<const std::string_view> honoured, std::string_view prefix) {
  for (const Field<Record>& field : fields) {
    if (field.actor == Core || field.is_default(record) ||
        std::ranges::find(honoured, field.name) != honoured.end()) {
      continue;
    }
    return Error{std::string{prefix} + std::string{field.name} +
                 " is not supported on this platform"};
  }
  return Done{};
}

}  // namespace

std::span<const SettingField> checked_setting_fields() {
  static const std::vector<SettingField> fields = [] {
    std::vector<SettingField> all;
    all.reserve(kWindowFields.size() + kAppFields.size());
    for (const auto& field : kWindowFields) all.push_back({field.name, field.actor, true});
    for (const auto& field : kAppFields) all.push_back({field.name, field.actor, false});
    return all;
  }();
  return fields;
}

Status check_config_support(const AppConfig& config, std::span<const std::string_view> honoured) {
  if (auto checked = check_fields<AppConfig>(kAppFields, config, honoured, ""); !checked) {
    return checked;
  }
  for (const WindowConfig& window : config.windows) {
    if (auto checked = check_window_support(window, honoured); !checked) {
      return checked;
    }
  }
  return Done{};
}

Status check_window_support(const WindowConfig& window,
                            std::span<const std::string_view> honoured) {
  return check_fields<WindowConfig>(kWindowFields, window, honoured,
                                    "windows[" + window.label + "].");
}

}  // namespace dremin
