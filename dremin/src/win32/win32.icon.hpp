// Reading an icon resource into RGBA pixels.
#pragma once

#include <windows.h>

#include "dremin/context.hpp"
#include "dremin/result.hpp"

namespace dremin::win32 {

// The name of the application's icon group among the executable's resources.
inline constexpr WORD kApplicationIconGroup = 32512;

// Loads icon group `group` of `module` at width x height (the system picks the best-fitting
// image and scales it) and reads it with icon_rgba; the icon is destroyed afterwards.
Result<Icon> load_icon_rgba(HMODULE module, WORD group, int width, int height);

// Reads `icon` as width x height RGBA pixels, rows top to bottom. Where the colour image has
// no alpha at all, the transparency comes from the icon's mask. `icon` stays with the caller.
Result<Icon> icon_rgba(HICON icon, int width, int height);

// An icon handle for `icon` (for WM_SETICON); null when it cannot be made.
HICON make_icon_handle(const Icon& icon);

}  // namespace dremin::win32
