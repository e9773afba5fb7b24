// Downloads, decided once for every backend. A window serves its application, not whatever page
// or frame it shows: without the application's `security.allowDownloads` every download is
// refused before it has a destination; with it, the user is asked where to save each one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dremin/config.hpp"

namespace dremin {

// What the log says of a refused download of `address` ("a download of <address> (...)"), or
// nothing when the download goes on to the user's choice of where to save it.
[[nodiscard]] std::optional<std::string> download_refusal(const SecurityConfig& security,
                                                          std::string_view address);

}  // namespace dremin
