// Everything compiled in that the shell needs to run an application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dremin/acl.hpp"
#include "dremin/assets.hpp"
#include "dremin/config.hpp"
#include "dremin/permission_tables.hpp"

namespace dremin {

// An RGBA image, rows from top to bottom.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  AppConfig config;
  PackageIdentity package;
  std::unique_ptr<AssetProvider> assets = std::make_unique<AssetBundle>();
  std::optional<Icon> default_window_icon;
  PermissionTables permissions;  // constant data: the tables outlive the application
  // With config.globalScriptInterface on, added to every page of the local origin, in order,
  // before the page's own scripts.
  std::vector<std::string_view> global_scripts;
};

}  // namespace dremin
