/*
 * Works out a media type from the bytes of a body alone. Binary signatures are tried first, in
 * table order, and the first match ends the search; only when none fits is the body read as text
 * and tested for markup, a script line or a byte-order mark. The functions pass views of the
 * caller's bytes and copy nothing. The answers are string literals, so they stay valid after the
 * body is gone.
 */
#include "core/content_sniffer.hpp"

#include <array>
#include <cstddef>

namespace dremin {
namespace {

// Bytes at a fixed offset; in `mask`, a 0x00 byte lets any byte through at that position and
// 0xFF demands the pattern's byte (an empty mask demands every byte).
struct Signature {
  std::size_t offset;
  std::string_view pattern;
  // Either empty or at least as long as the pattern, because `matches` indexes both with the same
  // counter.
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// Twelve bytes, as long as the RIFF and FORM patterns that use it: positions 0 to 3 and 8 to 11
// must match, while 4 to 7, which hold a size, may be anything. The sv suffix keeps the zero
// bytes, where a plain literal would end at the first one.
constexpr std::string_view kAnyFour = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;

// Binary signatures, in the order they are tried. Overlapping prefixes are ordered so that the
// more specific one comes first.
constexpr std::array kSignatures{
    // executables and code
    Signature{0, "MZ"sv, {}, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\177ELF"sv, {}, "application/x-executable"},
    Signature{0, "\xCF\xFA\xED\xFE"sv, {}, "application/x-mach-binary"},
    Signature{0, "\xCA\xFE\xBA\xBE"sv, {}, "application/java-vm"},
    Signature{0, "\000asm"sv, {}, "application/wasm"},
    // images
    Signature{0, "\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    Signature{0, "GIF87a"sv, {}, "image/gif"},
    Signature{0, "GIF89a"sv, {}, "image/gif"},
    Signature{0, "RIFF\0\0\0\0WEBP"sv, kAnyFour, "image/webp"},
    Signature{0, "\x00\x00\x01\x00"sv, {}, "image/vnd.microsoft.icon"},
    Signature{0, "\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    Signature{0, "BM"sv, {}, "image/bmp"},
    Signature{0, "II*\x00"sv, {}, "image/tiff"},
    Signature{0, "MM\x00*"sv, {}, "image/tiff"},
    Signature{4, "ftypavif"sv, {}, "image/avif"},
    Signature{4, "ftypheic"sv, {}, "image/heic"},
    Signature{0, "8BPS"sv, {}, "image/vnd.adobe.photoshop"},
    // audio and video
    Signature{0, "RIFF\0\0\0\0WAVE"sv, kAnyFour, "audio/wav"},
    Signature{0, "RIFF\0\0\0\0AVI "sv, kAnyFour, "video/x-msvideo"},
    Signature{0, "FORM\0\0\0\0AIFF"sv, kAnyFour, "audio/aiff"},
    Signature{4, "ftypM4A "sv, {}, "audio/mp4"},
    Signature{4, "ftypqt  "sv, {}, "video/quicktime"},
    Signature{4, "ftyp"sv, {}, "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    Signature{0, "OggS\x00"sv, {}, "audio/ogg"},
    Signature{0, "fLaC"sv, {}, "audio/flac"},
    Signature{0, "ID3"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xFB"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xF3"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xF2"sv, {}, "audio/mpeg"},
    Signature{0, "MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    Signature{0, "FLV\x01"sv, {}, "video/x-flv"},
    // fonts
    Signature{0, "wOFF"sv, {}, "font/woff"},
    Signature{0, "wOF2"sv, {}, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, {}, "font/ttf"},
    Signature{0, "OTTO"sv, {}, "font/otf"},
    Signature{0, "ttcf"sv, {}, "font/collection"},
    // office documents
    Signature{0, "%PDF-"sv, {}, "application/pdf"},
    Signature{0, R"({\rtf)"sv, {}, "application/rtf"},
    Signature{0, "%!PS-Adobe-"sv, {}, "application/postscript"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, {}, "application/x-ole-storage"},
    // archives
    Signature{0, "PK\x03\x04"sv, {}, "application/zip"},
    Signature{0, "PK\x05\x06"sv, {}, "application/zip"},
    Signature{0, "\x1F\x8B\x08"sv, {}, "application/gzip"},
    Signature{0, "BZh"sv, {}, "application/x-bzip2"},
    Signature{0, "\3757zXZ\x00"sv, {}, "application/x-xz"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, {}, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1A\x07"sv, {}, "application/vnd.rar"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, {}, "application/zstd"},
    Signature{257, "ustar"sv, {}, "application/x-tar"},
    Signature{0, "SQLite format 3\x00"sv, {}, "application/vnd.sqlite3"},
};

// Markup that opens an HTML document, matched without regard to ASCII case and followed by a
// space or ">" (so "<bold" is not "<b").
constexpr std::array kHtmlOpenings{
    "<!doctype html"sv,
    "<html"sv,
    "<head"sv,
    "<script"sv,
    "<iframe"sv,
    "<h1"sv,
    "<div"sv,
    "<font"sv,
    "<table"sv,
    "<a"sv,
    "<style"sv,
    "<title"sv,
    "<b"sv,
    "<body"sv,
    "<br"sv,
    "<p"sv,
    "<!--"sv,
};

// Both sides of a comparison are then char, so a byte such as 0x89 compares equal whether char is
// signed or not.
std::string_view as_text(std::span<const std::uint8_t> body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

bool matches(const Signature& signature, std::string_view bytes) {
  // For "ustar" at offset 257 this asks for 257 + 5 = 262 bytes. Without the test, substr could
  // throw, or return a shorter piece whose few bytes would pass as a match.
  if (bytes.size() < signature.offset + signature.pattern.size()) return false;
  const std::string_view at = bytes.substr(signature.offset, signature.pattern.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const bool counts = signature.mask.empty() || signature.mask[i] != '\0';
    if (counts && at[i] != signature.pattern[i]) return false;
  }
  return true;
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The prefix must be given in lower case, since only the text is folded: "<HTML" in the text
// matches the prefix "<html", but a prefix "<HTML" would match nothing.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Markup may follow a UTF-8 byte-order mark and leading white space.
std::string_view skip_to_markup(std::string_view text) {
  // Only this function's own view is shortened; sniff_text still sees the mark in its `text` and
  // can fall back on it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\n\r\f");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::optional<std::string_view> sniff_text(std::string_view text) {
  const std::string_view markup = skip_to_markup(text);
  for (const std::string_view opening : kHtmlOpenings) {
    // The size test guards the look at the byte after the opening, so a body that is just "<p" is
    // not HTML, while "<p>" is.
    if (starts_with_ignoring_case(markup, opening) && markup.size() > opening.size() &&
        (markup[opening.size()] == ' ' || markup[opening.size()] == '>')) {
      return "text/html";
    }
  }
  // Tested before "<svg", so an SVG image that starts with an XML declaration is reported as
  // text/xml. The declaration is case-sensitive, hence no folding here.
  if (markup.starts_with("<?xml")) return "text/xml";
  if (starts_with_ignoring_case(markup, "<svg") && markup.size() > 4 &&
      (markup[4] == ' ' || markup[4] == '>')) {
    return "image/svg+xml";
  }
  // Looks at the untrimmed text, because "#!" counts only as the very first bytes.
  if (text.starts_with("#!")) return "text/x-shellscript";
  if (text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFE\xFF") ||
      text.starts_with("\xFF\xFE")) {
    return "text/plain";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> body) {
  const std::string_view bytes = as_text(body);
  // Order decides: "ftypavif" at offset 4 also fits the plain "ftyp" entry further down, and would
  // be called video/mp4 if that entry came first.
  for (const Signature& signature : kSignatures) {
    if (matches(signature, bytes)) return signature.type;
  }
  return sniff_text(bytes);
}

}  // namespace dremin
