#include "core/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dremin::text {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or, when it is not
// well-formed, minus the length of its maximal subpart (always at least one byte).
std::ptrdiff_t sequence_at(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // bounds of the first continuation byte, which the lead narrows
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;  // a continuation byte, C0, C1 or F5..FF: never valid here
  }
  std::size_t seen = 1;
  for (; seen < length && seen < bytes.size(); ++seen) {
    const std::uint8_t next = byte(seen);
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return seen == length ? static_cast<std::ptrdiff_t>(length) : -static_cast<std::ptrdiff_t>(seen);
}

}  // namespace

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>((hex_value(input[i + 1]) * 16) + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // Most text is ASCII: it is passed over eight bytes at a time, as long as none of them has
  // its high bit set.
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::uint64_t kHighBits = 0x8080808080808080U;
  const auto starts_with_ascii_word = [](std::string_view at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at.data(), kWord);
    return (word & kHighBits) == 0;
  };
  while (!bytes.empty()) {
    while (bytes.size() >= kWord && starts_with_ascii_word(bytes)) {
      bytes.remove_prefix(kWord);
    }
    if (bytes.empty()) break;
    const std::ptrdiff_t length = sequence_at(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::ptrdiff_t length = sequence_at(bytes);
    if (length > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(static_cast<std::size_t>(-length));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view input) {
  std::string out(input);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string replace_placeholder(std::string text, std::string_view placeholder,
                                std::string_view value) {
  if (const auto at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace dremin::text

namespace dremin::text {

namespace {

// The value of one base64 digit, or -1 for a byte that is not one.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes of one group of four digits, of which the last `padding` are "=".
bool decode_group(std::string_view group, std::size_t padding, std::string& decoded) {
  unsigned int bits = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    const int value = j >= 4 - padding ? 0 : base64_value(group[j]);
    if (value < 0) {
      return false;
    }
    bits = (bits << 6U) | static_cast<unsigned int>(value);
  }
  decoded += static_cast<char>((bits >> 16U) & 0xFFU);
  if (padding < 2) decoded += static_cast<char>((bits >> 8U) & 0xFFU);
  if (padding < 1) decoded += static_cast<char>(bits & 0xFFU);
  return true;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view encoded) {
  if (encoded.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string decoded;
  decoded.reserve(encoded.size() / 4 * 3);
  for (std::size_t i = 0; i < encoded.size(); i += 4) {
    const std::string_view group = encoded.substr(i, 4);
    const bool last = i + 4 == encoded.size();
    const std::size_t padding =
        last ? static_cast<std::size_t>(group[3] == '=') + (group[2] == '=' ? 1 : 0) : 0;
    if (padding == 1 && group[2] == '=') {
      return std::nullopt;  // "x=y=" is not padding
    }
    if (!decode_group(group, padding, decoded)) {
      return std::nullopt;
    }
  }
  return decoded;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    unsigned int bits = static_cast<unsigned int>(bytes[i]) << 16U;
    if (count > 1) bits |= static_cast<unsigned int>(bytes[i + 1]) << 8U;
    if (count > 2) bits |= static_cast<unsigned int>(bytes[i + 2]);
    encoded += kDigits[(bits >> 18U) & 0x3FU];
    encoded += kDigits[(bits >> 12U) & 0x3FU];
    encoded += count > 1 ? kDigits[(bits >> 6U) & 0x3FU] : '=';
    encoded += count > 2 ? kDigits[bits & 0x3FU] : '=';
  }
  return encoded;
}

}  // namespace dremin::text
