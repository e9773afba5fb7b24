// Small byte and text helpers shared by the core: percent-decoding, UTF-8 repair and ASCII
// case folding. Texts are byte strings (std::string); nothing here depends on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dremin::text {

// Each "%" followed by two hexadecimal digits becomes the byte they give; any other "%" is
// copied unchanged. The result is bytes, not necessarily valid UTF-8.
std::string percent_decode(std::string_view input);

// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Reads `bytes` as UTF-8, putting U+FFFD in place of each invalid sequence. A sequence is
// replaced as its maximal subpart: a lead byte with the continuation bytes that could still
// have completed it yields one U+FFFD, and decoding resumes at the byte that broke it off
// (the practice the WHATWG Encoding standard and Unicode recommend).
std::string repair_utf8(std::string_view bytes);

// Turns ASCII capitals into small letters; every other byte is kept.
std::string ascii_lower(std::string_view input);

// `text` with its first `placeholder` replaced by `value` (a script the shell fills in).
std::string replace_placeholder(std::string text, std::string_view placeholder,
                                std::string_view value);

}  // namespace dremin::text

namespace dremin::text {

// Standard Base64 with padding; nothing when the text is not exactly that.
std::optional<std::string> base64_decode(std::string_view encoded);
// Standard Base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace dremin::text
