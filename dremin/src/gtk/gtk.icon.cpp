// The default window icon on Linux: the application's compiled-in PNG images, decoded with
// gdk-pixbuf. Runs on the configuration thread before GTK is set up, so it touches nothing
// but gdk-pixbuf, which needs no display.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "dremin/icon.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin {

// Weak: an executable that embedded no icon group still links, and then has no icon.
extern const EmbeddedIconGroup kEmbeddedIconGroup __attribute__((weak));

namespace {

// X11 and Wayland have no "large icon" metric; window icons are 32 px where the desktop
// does not ask for another size, as on Windows at 96 dots per inch.
constexpr int kIconSize = 32;

// The width that a PNG's header states, without decoding it; 0 if it is no PNG.
int png_width(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) {
    return 0;
  }
  const std::uint32_t width = (std::uint32_t{png[16]} << 24) | (std::uint32_t{png[17]} << 16) |
                              (std::uint32_t{png[18]} << 8) | std::uint32_t{png[19]};
  return width > 1U << 16 ? 0 : static_cast<int>(width);
}

// The image to scale from: the given size if there is one, else the smallest larger one,
// else the largest.
std::optional<std::span<const std::uint8_t>> best_fit(const EmbeddedIconGroup& group, int size) {
  std::optional<std::span<const std::uint8_t>> best;
  int best_width = 0;
  for (const auto& image : group.png_images) {
    const int width = png_width(image);
    if (width == 0) {
      continue;
    }
    const bool better = !best || (width >= size && (best_width < size || width < best_width)) ||
                        (width < size && best_width < size && width > best_width);
    if (better) {
      best = image;
      best_width = width;
    }
  }
  return best;
}

gtk::GObjectPtr<GdkPixbuf> decode(std::span<const std::uint8_t> png) {
  const gtk::GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  GError* error = nullptr;
  gtk::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error));
  const gtk::ErrorPtr failure{error};  // start-up goes on without an icon
  return pixbuf;
}

}  // namespace

std::optional<Icon> gtk::load_embedded_icon() {
  if (&kEmbeddedIconGroup == nullptr) {
    return std::nullopt;
  }
  const auto image = best_fit(kEmbeddedIconGroup, kIconSize);
  if (!image) {
    return std::nullopt;
  }
  auto pixbuf = decode(*image);
  if (!pixbuf) {
    return std::nullopt;
  }
  if (gdk_pixbuf_get_width(pixbuf.get()) != kIconSize ||
      gdk_pixbuf_get_height(pixbuf.get()) != kIconSize) {
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_HYPER));
  }
  if (pixbuf && !gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  }
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
    return std::nullopt;
  }
  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf.get()));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  Icon icon;
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.resize(width * height * 4);
  for (std::size_t row = 0; row < height; ++row) {
    std::memcpy(icon.rgba.data() + row * width * 4, pixels + row * stride, width * 4);
  }
  return icon;
}

}  // namespace dremin
