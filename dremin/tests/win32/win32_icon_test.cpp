// The default window icon, read from the icon group that this test executable carries as an
// application's executable does, and from the other fixtures of win32_tests.rc.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dremin/icon.hpp"
#include "win32/win32.icon.hpp"

namespace {

constexpr WORD kMaskAlphaIcon = 7;
constexpr WORD kMonochromeIcon = 8;
constexpr WORD kExpected32 = 100;  // the 32-pixel image of test_icon.ico as RGBA

std::vector<std::uint8_t> expected_32px_rgba() {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kExpected32), MAKEINTRESOURCEW(10));
  // The resource belongs to the loaded module, so nothing is freed here. It has no terminator; its
  // length comes from SizeofResource, and the bytes are copied into the vector.
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
  return {bytes, bytes + SizeofResource(nullptr, found)};
}

TEST(Win32Icon, OwnGroupAt32PixelsIsTheArtworkWithItsAlpha) {
  auto icon = dremin::win32::load_icon_rgba(GetModuleHandleW(nullptr),
                                            dremin::win32::kApplicationIconGroup, 32, 32);
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  EXPECT_EQ(icon->width, 32U);
  EXPECT_EQ(icon->height, 32U);
  // 32 x 32 pixels of four bytes each.
  EXPECT_EQ(icon->rgba.size(), 4096U);
  EXPECT_EQ(icon->rgba, expected_32px_rgba());
}

TEST(Win32Icon, DefaultWindowIconUsesTheSystemIconSize) {
  // The expected size is asked of the system because it varies between machines; the artwork can
  // be compared only where it happens to be 32.
  const int size = GetSystemMetrics(SM_CXICON);
  const auto icon = dremin::load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
  // The width is widened to size_t first so that the product is not computed in 32 bits.
  EXPECT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
  if (size == 32) {
    EXPECT_EQ(icon->rgba, expected_32px_rgba());
  }
}

TEST(Win32Icon, AlphaComesFromTheMaskWhenTheColourImageHasNone) {
  auto icon = dremin::win32::load_icon_rgba(GetModuleHandleW(nullptr), kMaskAlphaIcon, 32, 32);
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      // Rows follow each other without padding, four bytes per pixel: x = 16, y = 1 starts at (32
      // + 16) * 4 = 192.
      const std::uint8_t* pixel = &icon->rgba[(y * 32 + x) * 4];
      // The mask makes the left half transparent, and there only alpha is checked. The right half
      // must be opaque and keep its colour in red, green, blue order.
      if (x < 16) {
        EXPECT_EQ(pixel[3], 0) << x << "," << y;
      } else {
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
                  (std::vector<int>{200, 100, 50, 255}))
            << x << "," << y;
      }
    }
  }
}

TEST(Win32Icon, FailuresLeaveNoIcon) {
  struct Case {
    WORD group;
    const char* message;
  };
  // The two cases fail at different stages: group 999 cannot be loaded at all, while the
  // monochrome group is refused for its format.
  for (const Case& c : {Case{999, "cannot load icon group 999"},
                        Case{kMonochromeIcon, "monochrome icons are not supported"}}) {
    auto icon = dremin::win32::load_icon_rgba(GetModuleHandleW(nullptr), c.group, 32, 32);
    ASSERT_FALSE(icon.ok()) << c.group;
    EXPECT_EQ(icon.error().message, c.message);
  }
}

// A round trip: pixels go into a window icon handle and are read back, so a swapped channel or an
// altered alpha in one direction would show.
TEST(Win32Icon, WindowIconHandleKeepsThePixels) {
  dremin::Icon icon{expected_32px_rgba(), 32, 32};
  const HICON handle = dremin::win32::make_icon_handle(icon);
  ASSERT_NE(handle, nullptr);
  auto read = dremin::win32::icon_rgba(handle, 32, 32);
  // Destroyed before the assertion, which would leave the test early and leak the handle if the
  // read had failed.
  DestroyIcon(handle);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->rgba, icon.rgba);
}

}  // namespace
