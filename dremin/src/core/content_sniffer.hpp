// The shell's content sniffer: recognises well-known file types by their leading bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dremin {

// The media type of the first signature in the sniffer's table that `body` matches, or
// nothing. The table covers executables, images, audio and video, fonts, office documents,
// archives, and HTML, XML and shell-script text; a byte-order mark alone gives "text/plain".
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body);

}  // namespace dremin
