// Development mode: an app built for development (it says so through Builder::development)
// has developer tools on by default, and when the developer asks at run time a window whose
// page comes from the bundle loads it from a development server instead, and the bridge serves
// that server's origin as it serves the local one. A release app never does either, however
// Dremin itself was built, and nothing is contacted that the developer did not ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/build_flavour.hpp"
#include "dremin/url.hpp"

namespace dremin {

// The variables by which the developer asks for the development server at run time.
inline constexpr const char* kDevUrlVariable = "DREMIN_DEV_URL";  // a server's URL
inline constexpr const char* kDevVariable = "DREMIN_DEV";         // "1": the configured server

// Where a development run finds its pages.
struct DevServer {
  std::string base;    // pages are this text followed by their path, e.g. "http://localhost:1420/"
  std::string origin;  // e.g. "http://localhost:1420"
  std::string host;
  std::uint16_t port = 0;
};

// The development server of a run, as the developer asked for it: the URL in DREMIN_DEV_URL
// (`dev_url`, null when unset), or the configured one when DREMIN_DEV (`dev_flag`) is "1".
// None in a release build, when neither asks, for a URL that is not http or https, or for an
// unreadable one.
[[nodiscard]] std::optional<DevServer> dev_server_for(const std::optional<Url>& configured,
                                                      const char* dev_url, const char* dev_flag,
                                                      BuildFlavour flavour);

// Whether a window's developer tools are on: as the window says, else in development builds.
[[nodiscard]] bool devtools_on(const std::optional<bool>& window_setting, BuildFlavour flavour);

// Whether the engine's own browser keys (reload, print, find, save the page, open the tools)
// act in a window: only where its developer tools are on. An application window is no browser.
[[nodiscard]] bool browser_keys_on(bool devtools);

// The address of a bundle page `path` (e.g. "index.html" or "/a/b.html") on the server.
[[nodiscard]] std::string dev_page_url(const DevServer& server, std::string_view path);

// Whether a document of `origin` (the engine's security origin) is served as the
// application's own: the local origin always, the development server's origin only in a
// development build and only while the run uses that server (`dev_origin` empty otherwise).
[[nodiscard]] bool is_application_origin(std::string_view origin, std::string_view local_origin,
                                         std::string_view dev_origin, BuildFlavour flavour);

}  // namespace dremin
