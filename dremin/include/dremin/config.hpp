// The application's configuration as the shell reads it. An application builds these
// records once (usually from compiled-in constants) and hands them to the shell inside its
// AppContext; nothing changes them afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/semver.hpp"
#include "dremin/url.hpp"

namespace dremin {

enum class Theme : std::uint8_t { Light, Dark };
enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };
enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : std::uint8_t { Default, FluentOverlay };

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// Either "keep the window inside the monitor" (a flag) or a margin in logical pixels.
using PreventOverflow = std::variant<bool, LogicalPosition>;

// A page address: a path inside the application's AssetBundle, or an absolute URL.
struct WebviewUrl {
  enum class Kind : std::uint8_t { App, External };
  Kind kind = Kind::App;
  std::string value = "index.html";
  friend bool operator==(const WebviewUrl&, const WebviewUrl&) = default;
};

using Uuid = std::array<std::uint8_t, 16>;

// One window. Every field has the shell's default; the field names follow the keys under
// which the shell accepts a window description as JSON.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url{};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Dremin App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<nlohmann::json> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool browserAcceleratorKeys = true;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<Uuid> dataStoreIdentifier;
  std::optional<Uuid> profileIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool limitNavigationsToAppBoundDomains = false;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
  std::optional<nlohmann::json> onNewWindow;
};

// A content-security policy: one text, or a map from directive to sources.
using ContentSecurityPolicy =
    std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

enum class Pattern : std::uint8_t { Brownfield, Isolation };

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> contentSecurityPolicy;
  std::optional<ContentSecurityPolicy> devContentSecurityPolicy;
  bool freezePrototype = false;
  // false, or the list of directives whose modification is disabled
  std::variant<bool, std::vector<std::string>> cspModificationDisabled = false;
  std::optional<std::map<std::string, std::string>> headers;
  std::vector<nlohmann::json> capabilities;
  Pattern pattern = Pattern::Brownfield;
  bool localFileProtocol = false;
  std::vector<std::string> localFileProtocolScope;
  // Whether pages may download files at all; each download then asks the user where to save.
  bool allowDownloads = false;
  // Origins ("https://example.com", "http://127.0.0.1:8080") whose documents a window's main
  // frame may show besides the local origin and the origin of the window's own address.
  std::vector<std::string> navigationOrigins;
};

struct BuildCommands {
  std::optional<std::string> beforeDevCommand;
  std::optional<std::string> beforeBuildCommand;
  std::optional<std::string> beforeBundleCommand;
  std::optional<std::string> runner;
};

struct BundleConfig {
  bool active = true;
  std::string targets = "all";
  std::vector<std::string> icon;
  std::string macOSMinimumSystemVersion;
  std::string iOSMinimumSystemVersion;
  std::string packageRelease;
};

struct AppConfig {
  std::optional<std::string> productName;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> mainBinaryName;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool globalScriptInterface = false;
  std::optional<nlohmann::json> trayIcon;
  std::optional<Url> devServerUrl;
  std::optional<std::string> frontEndDirectory;
  BuildCommands buildCommands;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> facilitySettings;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view packageName;
};

}  // namespace dremin
