#include "core/dev_server.hpp"

namespace dremin {

std::optional<DevServer> dev_server_for(const std::optional<Url>& configured, const char* dev_url,
                                        const char* dev_flag, BuildFlavour flavour) {
  if (flavour != BuildFlavour::Development) {
    return std::nullopt;
  }
  std::optional<Url> url;
  if (dev_url != nullptr && *dev_url != '\0') {
    auto parsed = Url::parse(dev_url);
    if (!parsed) {
      return std::nullopt;
    }
    url = std::move(parsed.value());
  } else if (dev_flag != nullptr && std::string_view{dev_flag} == "1") {
    url = configured;
  }
  if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https")) {
    return std::nullopt;
  }
  const std::uint16_t default_port = url->scheme == "https" ? 443 : 80;
  std::string base = url->origin() + url->path;
  // A base without a final slash names a page; its pages are beside it.
  base.erase(base.rfind('/') + 1);
  std::string host = url->host;
  if (host.starts_with('[')) {  // an address such as "[::1]" is connected to without brackets
    host = host.substr(1, host.size() - 2);
  }
  return DevServer{.base = std::move(base),
                   .origin = url->origin(),
                   .host = std::move(host),
                   .port = url->port.value_or(default_port)};
}

std::string dev_page_url(const DevServer& server, std::string_view path) {
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  return server.base + std::string{path};
}

bool is_application_origin(std::string_view origin, std::string_view local_origin,
                           std::string_view dev_origin, BuildFlavour flavour) {
  if (origin.empty() || origin == "null") {
    return false;
  }
  if (origin == local_origin) {
    return true;
  }
  return flavour == BuildFlavour::Development && !dev_origin.empty() && origin == dev_origin;
}

bool devtools_on(const std::optional<bool>& window_setting, BuildFlavour flavour) {
  return window_setting.value_or(flavour == BuildFlavour::Development);
}

bool browser_keys_on(bool devtools) {
  return devtools;
}

}  // namespace dremin
