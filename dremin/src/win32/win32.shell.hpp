// Handing things to the system's default handlers.
#pragma once

#include <string_view>

#include "dremin/result.hpp"

namespace dremin::win32 {

// Opens `url` (or a file path) with the system's default handler for it.
[[nodiscard]] Status open_with_default_handler(std::wstring_view url);

}  // namespace dremin::win32
