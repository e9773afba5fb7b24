// The headers of 32-bit bitmaps whose rows run from the top, and the copy of RGBA pixels into
// the blue-green-red-alpha order those bitmaps hold.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dremin::win32 {

// A width x height bitmap of 4 bytes a pixel (blue, green, red, alpha), top row first.
inline BITMAPINFO top_down_bitmap_info(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows from top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The same bitmap described with its colour masks, so that the fourth byte is the alpha.
inline BITMAPV5HEADER top_down_alpha_bitmap_header(LONG width, LONG height) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // negative: rows from top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  return header;
}

// Writes `rgba` (red, green, blue, alpha a pixel) to `to` as blue, green, red, alpha; `to`
// holds at least rgba.size() bytes.
inline void copy_rgba_as_bgra(const std::vector<std::uint8_t>& rgba, std::uint8_t* to) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    to[i] = rgba[i + 2];      // NOLINT
    to[i + 1] = rgba[i + 1];  // NOLINT
    to[i + 2] = rgba[i];      // NOLINT
    to[i + 3] = rgba[i + 3];  // NOLINT
  }
}

}  // namespace dremin::win32
