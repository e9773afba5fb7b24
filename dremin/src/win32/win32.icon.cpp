// The default window icon: the executable's own icon group, read back as RGBA.
#include "win32/win32.icon.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "dremin/icon.hpp"
#include "win32/win32.bitmap.hpp"
#include "win32/win32.handles.hpp"

namespace dremin {
namespace win32 {
namespace {

// Pixels per side, used when the system reports no icon metric.
constexpr int kFallbackIconSize = 32;

// Reads `bitmap` as width x height pixels of 4 bytes (blue, green, red, alpha), top row first.
Result<std::vector<std::uint8_t>> read_pixels(HBITMAP bitmap, int width, int height,
                                              std::size_t bytes) {
  std::vector<std::uint8_t> pixels(bytes);
  BITMAPINFO info = top_down_bitmap_info(width, height);
  const MemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) {
    return Error{"cannot create a device context"};
  }
  const int lines = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                              DIB_RGB_COLORS);
  if (lines < height) {
    return Error{"the icon's bitmap gave " + std::to_string(lines) + " of " +
                 std::to_string(height) + " scan lines"};
  }
  return pixels;
}

}  // namespace

Result<Icon> load_icon_rgba(HMODULE module, WORD group, int width, int height) {
  // Loaded without LR_SHARED, so this copy belongs to the caller and the wrapper may destroy it.
  const IconHandle icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, width, height, 0)));
  if (!icon) {
    return Error{"cannot load icon group " + std::to_string(group)};
  }
  // icon_rgba releases both bitmaps before the icon goes here.
  return icon_rgba(icon.get(), width, height);
}

Result<Icon> icon_rgba(HICON icon, int width, int height) {
  if (width <= 0 || height <= 0) {
    return Error{"empty icon size"};
  }
  ICONINFO info{};
  // GetIconInfo creates new bitmaps that the caller must delete, hence the two wrappers below; the
  // icon itself is left alone.
  if (!GetIconInfo(icon, &info)) {
    return Error{"cannot read the icon's bitmaps"};
  }
  // Declared in reverse order of release: the colour bitmap goes first, then the mask.
  const BitmapHandle mask(info.hbmMask);
  const BitmapHandle colour(info.hbmColor);
  // A black-and-white icon has no colour bitmap and keeps both of its images in the mask.
  if (!colour) {
    return Error{"monochrome icons are not supported"};
  }

  const auto pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The first test keeps the multiplication in the second from wrapping. A 48 x 48 icon has 2304
  // pixels and needs 9216 bytes.
  if (pixel_count > std::numeric_limits<std::size_t>::max() / 4 ||
      pixel_count * 4 > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    return Error{"the icon is too large"};
  }
  auto read = read_pixels(colour.get(), width, height, pixel_count * 4);
  if (!read) {
    return read.error();
  }
  std::vector<std::uint8_t> rgba = std::move(read).value();

  bool has_alpha = false;
  // Starts at byte 3, the alpha of the first pixel. One nonzero alpha anywhere is enough to trust
  // the channel; otherwise the icon would come out fully invisible.
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    has_alpha = has_alpha || rgba[i] != 0;
  }
  if (!has_alpha) {
    // An icon without an alpha channel: its mask says which pixels are transparent.
    auto mask_pixels = read_pixels(mask.get(), width, height, pixel_count * 4);
    if (!mask_pixels) {
      return mask_pixels.error();
    }
    const std::vector<std::uint8_t>& and_mask = mask_pixels.value();
    // The one-bit mask was expanded to four bytes a pixel, so both buffers share the same index.
    // Black (0) in the mask means opaque and gives alpha 255; white (255) means transparent and
    // gives 0.
    for (std::size_t i = 0; i + 3 < rgba.size() && i < and_mask.size(); i += 4) {
      rgba[i + 3] = and_mask[i] == 0 ? 255 : 0;
    }
  }
  // Runs last, so both reads above work on the same byte order. A pixel stored as 10, 20, 30, 255
  // becomes 30, 20, 10, 255.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    std::swap(rgba[i], rgba[i + 2]);  // blue-green-red-alpha to red-green-blue-alpha
  }
  return Icon{std::move(rgba), static_cast<std::uint32_t>(width),
              static_cast<std::uint32_t>(height)};
}

HICON make_icon_handle(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 ||
      icon.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      icon.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  const auto width = static_cast<int>(icon.width);
  const auto height = static_cast<int>(icon.height);
  BITMAPV5HEADER header = top_down_alpha_bitmap_header(width, height);
  void* bits = nullptr;
  const BitmapHandle colour(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header),
                                             DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || bits == nullptr) {
    return nullptr;
  }
  copy_rgba_as_bgra(icon.rgba, static_cast<std::uint8_t*>(bits));
  // The colour image's alpha decides; the mask only has to exist (all zero: opaque).
  const std::vector<std::uint8_t> zero_mask(static_cast<std::size_t>((width + 15) / 16 * 2) *
                                            static_cast<std::size_t>(height));
  const BitmapHandle mask(CreateBitmap(width, height, 1, 1, zero_mask.data()));
  if (!mask) {
    return nullptr;
  }
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return CreateIconIndirect(&info);  // copies both bitmaps
}

}  // namespace win32

std::optional<Icon> load_default_window_icon() {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width <= 0) {
    width = win32::kFallbackIconSize;
  }
  if (height <= 0) {
    height = win32::kFallbackIconSize;
  }
  auto icon =
      win32::load_icon_rgba(GetModuleHandleW(nullptr), win32::kApplicationIconGroup, width, height);
  if (!icon) {
    return std::nullopt;  // start-up goes on without a default icon
  }
  return std::move(icon).value();
}

}  // namespace dremin
