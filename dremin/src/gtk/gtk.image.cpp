// Image decoding on Linux, through gdk-pixbuf's loaders, into RGBA pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

constexpr int kMaxSide = 16384;
// The most memory the decoded pixels of one image may take, as RGBA.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{64} << 20U;

// Refuses images whose pixels would not fit the limits before any pixel memory is taken: the
// loader reports the size first, and a too large image is decoded at 1 by 1 and refused. A
// small file can describe a huge image.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) * 4 >
          kMaxPixelBytes) {
    *static_cast<bool*>(data) = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Image image_of_pixbuf(GdkPixbuf* source) {
  auto with_alpha = adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  GdkPixbuf* pixbuf = with_alpha.get();
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  // The last row may end right after its pixels, without the padding of a full stride.
  const std::span<const guint8> pixels{
      gdk_pixbuf_read_pixels(pixbuf),
      image.height == 0 ? 0 : (stride * (image.height - 1)) + row_bytes};
  image.rgba.reserve(row_bytes * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const auto line = pixels.subspan(row * stride, row_bytes);
    image.rgba.insert(image.rgba.end(), line.begin(), line.end());
  }
  return image;
}

Result<Image> GtkBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  auto loader = adopt(gdk_pixbuf_loader_new());
  bool too_large = false;
  connect(loader.get(), "size-prepared", on_size_prepared, &too_large);
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
  if (!written || !closed) {
    const ErrorPtr failure{error};
    const std::string message = failure ? failure->message : "unknown image format";
    return Error{"cannot decode the image: " + message};
  }
  if (too_large) {
    return Error{
        "cannot decode the image: it is larger than 16384 by 16384 pixels or its pixels would "
        "take more than 64 MiB"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) {
    return Error{"cannot decode the image"};
  }
  return image_of_pixbuf(pixbuf);
}

}  // namespace dremin::gtk
