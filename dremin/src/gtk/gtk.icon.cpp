// The default window icon on Linux: the application's compiled-in pixels, already decoded and
// scaled at build time, so that no image decoder runs at start. Runs on the configuration
// thread before GTK is set up, and touches nothing of GTK nor of the backend.
#include <optional>

#include "dremin/icon.hpp"

namespace dremin {

// Weak: an executable that embedded no icon still links, and then has no icon.
// The header's declaration cannot say so; this one adds the attribute.
extern const EmbeddedIcon kEmbeddedIcon  // NOLINT(readability-redundant-declaration)
    __attribute__((weak));

std::optional<Icon> load_default_window_icon() {
  if (&kEmbeddedIcon == nullptr || kEmbeddedIcon.width == 0 || kEmbeddedIcon.height == 0 ||
      kEmbeddedIcon.rgba.size() != std::size_t{kEmbeddedIcon.width} * kEmbeddedIcon.height * 4) {
    return std::nullopt;
  }
  Icon icon;
  icon.width = kEmbeddedIcon.width;
  icon.height = kEmbeddedIcon.height;
  icon.rgba.assign(kEmbeddedIcon.rgba.begin(), kEmbeddedIcon.rgba.end());
  return icon;
}

}  // namespace dremin
