// The application's default window icon, taken from the icon the executable carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dremin/context.hpp"

namespace dremin {

// Loads the application's icon at the system's icon size and returns it as RGBA, or nothing
// when the executable carries no icon or it cannot be read (start-up goes on without one).
// Reads only the executable: no backend is made for it, so it may run before anything else.
//
// Windows: icon group 32512 of the executable's own resources, at the large-icon metrics,
// chosen and scaled by the system. Elsewhere: the pixels that the application compiled in
// with dremin_embed_icon_group() (cmake/DreminIcon.cmake), decoded and scaled to 32 px at
// build time.
std::optional<Icon> load_default_window_icon();

// The window icon's pixels, where the platform has no executable resources to carry an icon:
// RGBA, not premultiplied, rows from the top. dremin_embed_icon_group() defines kEmbeddedIcon
// in the executable; without it the executable carries no icon.
struct EmbeddedIcon {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;
};
extern const EmbeddedIcon kEmbeddedIcon;

}  // namespace dremin
