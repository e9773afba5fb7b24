// The development server: in a debug build a window whose page comes from the bundle loads
// it from the configured development server instead, when that server answers, and the
// bridge serves that server's origin as it serves the local one. A release build never does
// either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dremin/url.hpp"

namespace dremin {

enum class BuildFlavour : std::uint8_t { Debug, Release };

#ifdef NDEBUG
inline constexpr BuildFlavour kBuildFlavour = BuildFlavour::Release;
#else
inline constexpr BuildFlavour kBuildFlavour = BuildFlavour::Debug;
#endif

// Where a development run finds its pages.
struct DevServer {
  std::string base;    // pages are this text followed by their path, e.g. "http://localhost:1420/"
  std::string origin;  // e.g. "http://localhost:1420"
  std::string host;
  std::uint16_t port = 0;
};

// The development server of a run: the URL in DREMIN_DEV_URL (`override_text`, null when
// unset) or else the configured one; none in a release build, for a URL that is not http or
// https, or for an unreadable override.
[[nodiscard]] std::optional<DevServer> dev_server_for(const std::optional<Url>& configured,
                                                      const char* override_text,
                                                      BuildFlavour flavour);

// The address of a bundle page `path` (e.g. "index.html" or "/a/b.html") on the server.
[[nodiscard]] std::string dev_page_url(const DevServer& server, std::string_view path);

// Whether a document of `origin` (the engine's security origin) is served as the
// application's own: the local origin always, the development server's origin only in a
// debug build and only while the run uses that server (`dev_origin` empty otherwise).
[[nodiscard]] bool is_application_origin(std::string_view origin, std::string_view local_origin,
                                         std::string_view dev_origin, BuildFlavour flavour);

}  // namespace dremin
