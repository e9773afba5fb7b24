// The "image" facility: RGBA images that pages make or load and hand to other commands by
// resource id; and "resources", which closes such ids. Menus and trays have no commands
// that this platform offers yet: every one answers that it is not supported.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

using nlohmann::json;

constexpr std::string_view kImage = "image";
// With both sides capped here, the largest image takes 16384 * 16384 * 4 bytes, which is 1 GiB.
// The side checks of `new` and the size check of the decoder share this limit, and their error
// texts spell the number out, so a change has to reach those texts too.
constexpr std::size_t kMaxSide = 16384;

// `rgba` holds exactly width * height * 4 bytes, row after row without padding. `new` checks this
// for pixels a page sends, and from_pixbuf builds it that way, so readers need no stride.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A raw binary payload wins over the JSON arguments, and `key` is then not looked at. Without one,
// the argument must be an array of whole numbers from 0 to 255. A single bad item, such as 256, -1
// or 1.5, refuses the whole argument, while an empty array gives an empty vector.
Result<std::vector<std::uint8_t>> bytes_arg(const Call& call, std::string_view key) {
  if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&call.request.payload)) {
    return *raw;
  }
  auto value = call.arg(key);
  if (!value) return value.error();
  if (!value->is_array()) {
    return call.invalid(key, "expected a sequence of bytes");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const json& item : *value) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return call.invalid(key, "expected a sequence of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

// The type is checked before the value is read as unsigned, so -1 or 2.5 is refused rather than
// converted. The upper limit also makes the final narrowing to 32 bits lossless.
Result<std::uint32_t> side_arg(const Call& call, std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0 ||
      value->get<std::uint64_t>() > kMaxSide) {
    return call.invalid(key, "expected a whole number of pixels from 1 to 16384");
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

// Copies the pixels out, so the result does not depend on `source`, which stays with the caller.
// The alpha call makes a new pixbuf in either case; with FALSE no colour is turned transparent,
// and the three zeros have no effect.
Image from_pixbuf(GdkPixbuf* source) {
  auto with_alpha = adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  GdkPixbuf* pixbuf = with_alpha.get();
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  // Rows are copied one by one because the row stride may be larger than width * 4. A 3 pixel wide
  // row has 12 bytes of pixels, and whatever padding follows them must not reach `rgba`. The last
  // row may also lack its padding, so reading height * stride bytes could run past the end.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* start = pixels + row * stride;
    image.rgba.insert(image.rgba.end(), start, start + std::size_t{image.width} * 4);
  }
  return image;
}

// Moves the pixels into shared ownership and files them under the `image` kind, the same kind that
// image_arg asks for when a page sends the id back.
json add_image(Image image) {
  return ResourceTable::instance().add(std::make_shared<Image>(std::move(image)),
                                       std::string{kImage});
}

// The caller gets shared ownership, so the pixels it is reading stay alive even if the table drops
// its entry meanwhile.
Result<std::shared_ptr<Image>> image_arg(const Call& call) {
  auto rid = call.arg("rid");
  if (!rid) return rid.error();
  // The range test has to come before the cast to 32 bits: 4294967297 would otherwise wrap to 1
  // and name some other resource.
  if (!rid->is_number_unsigned() ||
      rid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return call.invalid("rid", "expected a resource id");
  }
  auto image = ResourceTable::instance().get<Image>(
      static_cast<std::uint32_t>(rid->get<std::uint64_t>()), kImage);
  // An empty lookup becomes an error here, so the commands can dereference a successful result
  // without a further check.
  if (!image) {
    return Error{"image resource " + rid->dump() + " not found"};
  }
  return image;
}

// Refuses images whose pixels would not fit the limits before any pixel memory is taken: the
// loader reports the size first, and a too large image is decoded at 1 by 1 and refused.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  // `data` points to the `too_large` flag in decode. The signs are tested first because a negative
  // size cast to size_t would turn into a huge number.
  if (width <= 0 || height <= 0 || static_cast<std::size_t>(width) > kMaxSide ||
      static_cast<std::size_t>(height) > kMaxSide) {
    *static_cast<bool*>(data) = true;
    // The loader takes a new size only while this signal is being handled. Setting it does not
    // stop the decoding, so the flag is what makes decode refuse the image afterwards.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

// The handler is connected before the first write because the size signal fires while bytes are
// being fed in. The loader is closed on each path, as GdkPixbuf requires before the last reference
// is dropped, and the outcome is judged only after that.
Result<Image> decode(const std::vector<std::uint8_t>& bytes) {
  auto loader = adopt(gdk_pixbuf_loader_new());
  bool too_large = false;
  connect(loader.get(), "size-prepared", on_size_prepared, &too_large);
  GError* error = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) != FALSE;
  // After a failed write `error` is already set, and GLib does not allow a set GError to be
  // overwritten, so close then gets no place to report to. The first failure is thus the one that
  // reaches the page.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
  if (!written || !closed) {
    std::string message = error != nullptr ? error->message : "unknown image format";
    g_clear_error(&error);
    return Error{"cannot decode the image: " + message};
  }
  if (too_large) {
    return Error{"cannot decode the image: it is larger than 16384 by 16384 pixels"};
  }
  // The loader keeps ownership of this pixbuf, so from_pixbuf has to copy it before `loader` goes
  // out of scope.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) {
    return Error{"cannot decode the image"};
  }
  return from_pixbuf(pixbuf);
}

// The size is checked before the buffer is allocated, so a file above 256 MiB costs no memory.
Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  constexpr std::uintmax_t kMaxFile = 256U << 20U;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    return Error{"cannot read the image " + path + ": " + error.message()};
  }
  if (size > kMaxFile) {
    return Error{"cannot read the image " + path + ": the file is larger than 256 MiB"};
  }
  std::ifstream in(path, std::ios::binary);
  // The buffer has the size measured above. If the file shrinks before the read, the read comes up
  // short and the result is an error; if it grows, the extra bytes are left out. A failed open
  // also ends in that error, and an empty file gives an empty vector.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()))) {  // NOLINT
    return Error{"cannot read the image " + path};
  }
  return bytes;
}

}  // namespace

// `new` takes finished RGBA pixels, while `from_bytes` and `from_path` take an encoded image and
// go through decode. All three end in add_image and answer with what it returns; `rgba` and `size`
// start from that id.
std::unique_ptr<Plugin> make_image_facility() {
  std::map<std::string, Command, std::less<>> commands{
      {"new",
       [](const Call& call) -> CommandResult {
         auto rgba = bytes_arg(call, "rgba");
         if (!rgba) return rgba.error();
         auto width = side_arg(call, "width");
         if (!width) return width.error();
         auto height = side_arg(call, "height");
         if (!height) return height.error();
         // Width and height are validated first, so the product stays within 1 GiB. An image of 2
         // by 3 pixels needs exactly 24 bytes; more is refused as well as less.
         if (rgba->size() != std::size_t{*width} * *height * 4) {
           return call.invalid("rgba", "expected width * height * 4 bytes");
         }
         return add_image(Image{std::move(*rgba), *width, *height});
       }},
      {"from_bytes",
       [](const Call& call) -> CommandResult {
         auto bytes = bytes_arg(call, "bytes");
         if (!bytes) return bytes.error();
         auto image = decode(*bytes);
         if (!image) return image.error();
         return add_image(std::move(*image));
       }},
      {"from_path",
       [](const Call& call) -> CommandResult {
         auto path = call.string_arg("path");
         if (!path) return path.error();
         // A relative path would be looked up in the process's working directory, which a page
         // does not know.
         if (!g_path_is_absolute(path->c_str())) {
           return call.invalid("path", "expected an absolute path");
         }
         auto bytes = read_file(*path);
         if (!bytes) return bytes.error();
         auto image = decode(*bytes);
         if (!image) return Error{*path + ": " + image.error().message};
         return add_image(std::move(*image));
       }},
      {"rgba",
       [](const Call& call) -> CommandResult {
         auto image = image_arg(call);
         if (!image) return image.error();
         // nlohmann::json turns a byte vector into an array of numbers, not into its binary type,
         // so the page receives one number for each byte.
         return json((*image)->rgba);
       }},
      {"size",
       [](const Call& call) -> CommandResult {
         auto image = image_arg(call);
         if (!image) return image.error();
         return json{{"width", (*image)->width}, {"height", (*image)->height}};
       }},
  };
  return std::make_unique<CommandTable>("image", "core:image", std::move(commands));
}

std::unique_ptr<Plugin> make_resources_facility() {
  std::map<std::string, Command, std::less<>> commands{
      {"close",
       [](const Call& call) -> CommandResult {
         auto rid = call.arg("rid");
         if (!rid) return rid.error();
         // The order of the tests matters: close runs only once the id is known to be unsigned and
         // to fit 32 bits. No kind is passed, so this is not limited to images. An ill-typed id
         // gets the same "not found" answer as an unknown one.
         if (!rid->is_number_unsigned() ||
             rid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max() ||
             !ResourceTable::instance().close(
                 static_cast<std::uint32_t>(rid->get<std::uint64_t>()))) {
           return Error{"resource " + rid->dump() + " not found"};
         }
         return json();
       }},
  };
  return std::make_unique<CommandTable>("resources", "core:resources", std::move(commands));
}

// Native menus and tray icons are not built on this platform; their commands say so.
std::unique_ptr<Plugin> make_menu_facility() {
  return std::make_unique<CommandTable>("menu", "core:menu",
                                        std::map<std::string, Command, std::less<>>{});
}

std::unique_ptr<Plugin> make_tray_facility() {
  return std::make_unique<CommandTable>("tray", "core:tray",
                                        std::map<std::string, Command, std::less<>>{});
}

}  // namespace dremin::gtk
