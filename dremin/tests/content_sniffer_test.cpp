/*
 * Feeds short byte strings to sniff_content_type and compares the answer with the content type
 * expected for them. The cases sit in one table, and a single loop passes them through the sniff
 * helper, which turns a string into the byte view the sniffer takes. A missing type is an expected
 * result too: the last rows are inputs that come close to a signature and must still give none.
 * The rows share no state, so their order is free.
 */
#include "core/content_sniffer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dremin {
namespace {

using namespace std::string_literals;

// Copies the answer into an owned string, so it has the same type as Case::type and EXPECT_EQ can
// compare the two, with or without a value.
std::optional<std::string> sniff(const std::string& bytes) {
  const auto type =
      sniff_content_type({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return type ? std::optional<std::string>(*type) : std::nullopt;
}

struct Case {
  std::string bytes;
  // std::nullopt means the sniffer must not name a type.
  std::optional<std::string> type;
};

// The s suffix keeps zero bytes inside the literals; a plain literal would end at the first one.
// Octal escapes stand where the next character is a hex digit: "\x00asm" would read the a as part
// of the number, while "\000" stops after three digits. The tar row puts 257 zero bytes before its
// mark, so a match there needs a look well past the start.
TEST(ContentSniffer, RecognisesLeadingSignatures) {
  const Case cases[] = {
      // executables
      {"MZ\x90\x00\x03"s, "application/vnd.microsoft.portable-executable"},
      {"\177ELF\x02\x01"s, "application/x-executable"},
      {"\000asm\x01\x00\x00\x00"s, "application/wasm"},
      // images
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"\x00\x00\x01\x00\x01\x00"s, "image/vnd.microsoft.icon"},
      {"BM\x3A\x00"s, "image/bmp"},
      // audio and video: the RIFF family differs only after the size field
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wav"},
      {"RIFF\x24\x00\x00\000AVI LIST"s, "video/x-msvideo"},
      {"\x00\x00\x00\040ftypisom"s, "video/mp4"},
      {"\x00\x00\x00\040ftypM4A "s, "audio/mp4"},
      {"\x00\x00\x00\040ftypavif"s, "image/avif"},
      {"\x1A\x45\xDF\xA3\x9F"s, "video/webm"},
      {"OggS\x00\x02"s, "audio/ogg"},
      {"ID3\x04\x00"s, "audio/mpeg"},
      // fonts
      {"wOF2\x00\x01"s, "font/woff2"},
      {"\x00\x01\x00\x00\x00\x0E"s, "font/ttf"},
      {"OTTO\x00\x0A"s, "font/otf"},
      // office documents and archives
      {"%PDF-1.7\n"s, "application/pdf"},
      {"{\\rtf1\\ansi"s, "application/rtf"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"s, "application/x-ole-storage"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"\x1F\x8B\x08\x00"s, "application/gzip"},
      {"\3757zXZ\x00\x00"s, "application/x-xz"},
      {std::string(257, '\0') + "ustar"s + '\0' + "00", "application/x-tar"},
      // text
      {"<!doctype html>\n<html lang=\"vi\">"s, "text/html"},
      {" \t\r\n\f<!DOCTYPE HTML>"s, "text/html"},
      {"\xEF\xBB\xBF<html>"s, "text/html"},
      {"<HeAd>"s, "text/html"},
      {"<!-- note -->"s, "text/html"},
      {"<p>hello"s, "text/html"},
      {"<?xml version=\"1.0\"?>"s, "text/xml"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">"s, "image/svg+xml"},
      {"#!/bin/sh\necho hi\n"s, "text/x-shellscript"},
      {"\xEF\xBB\xBFplain"s, "text/plain"},
      {"\xFF\xFEh\x00i\x00"s, "text/plain"},
      // nothing
      {""s, std::nullopt},
      {"plain words"s, std::nullopt},
      {"<bold>"s, std::nullopt},   // a known opening must be followed by " " or ">"
      {"<html"s, std::nullopt},    // ...and the body must go on after it
      {"x<html>"s, std::nullopt},  // markup only at the start
      {" #!/bin/sh"s, std::nullopt},
      {"\x89PNG"s, std::nullopt},  // a signature cut short
      {"RIFF\x24\x00\x00\x00XXXX"s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff(c.bytes), c.type) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace dremin
