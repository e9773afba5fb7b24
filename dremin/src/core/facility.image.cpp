// The "image" facility: RGBA images that pages make or load and hand to other commands by
// resource id.
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/facility.hpp"
#include "core/path_rules.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Makes RGBA images from raw pixels, encoded bytes or a file, stores them as shared resources and
// gives the page a resource id. Each creating command checks its input first and ends in
// add_image_resource, so a refused call leaves no resource behind. The reading commands go the
// other way, from id to image through image_arg. Both directions use the same kind tag, which has
// to stay equal for an image to be found again.
constexpr std::string_view kImage = "image";
// The refusal text in side_arg spells this limit out, so the two must change together. At the
// limit an image takes 16384 * 16384 * 4 = 1073741824 bytes.
constexpr std::size_t kMaxSide = 16384;

Result<std::uint32_t> side_arg(const FacilityCall& call, std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0 ||
      value->get<std::uint64_t>() > kMaxSide) {
    return call.invalid(key, "expected a whole number of pixels from 1 to 16384");
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

// The shared pointer returned keeps the image alive while the command works with it.
Result<std::shared_ptr<Image>> image_arg(const FacilityCall& call) {
  auto rid = call.rid_arg("rid");
  if (!rid) return rid.error();
  auto image = call.app.resources().get<Image>(*rid, kImage);
  if (!image) {
    return Error{"image resource " + std::to_string(*rid) + " not found"};
  }
  return image;
}

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  // 256 shifted left by 20 is 268435456 bytes, the 256 MiB of the message below. The size is
  // tested before the buffer is allocated, so an oversized file costs no memory.
  constexpr std::uintmax_t kMaxFile = 256U << 20U;
  // With an error_code, file_size reports a missing or unreadable path here instead of throwing.
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    return Error{"cannot read the image " + path + ": " + error.message()};
  }
  if (size > kMaxFile) {
    return Error{"cannot read the image " + path + ": the file is larger than 256 MiB"};
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // This one test also covers a file that could not be opened, because reading from a failed
  // stream fails. It fails too if the file has become shorter than the size measured above; an
  // empty file gives an empty vector.
  if (!in.read(reinterpret_cast<char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()))) {  // NOLINT
    return Error{"cannot read the image " + path};
  }
  return bytes;
}

}  // namespace

// A call whose whole payload is bytes answers with a copy of them and ignores `key`; otherwise the
// argument must be a JSON array.
Result<std::vector<std::uint8_t>> bytes_arg(const FacilityCall& call, std::string_view key) {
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
    // Each item must fit one byte exactly: 255 is taken, while 256, -1 and 1.5 refuse the whole
    // sequence.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return call.invalid(key, "expected a sequence of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

Result<Image> rgba_image_arg(const FacilityCall& call) {
  auto rgba = bytes_arg(call, "rgba");
  if (!rgba) return rgba.error();
  auto width = side_arg(call, "width");
  if (!width) return width.error();
  auto height = side_arg(call, "height");
  if (!height) return height.error();
  // Four bytes per pixel, with no padding between rows: a 2 by 3 image needs exactly 24 bytes. The
  // multiplication is done in std::size_t because the first factor is widened.
  if (rgba->size() != std::size_t{*width} * *height * 4) {
    return call.invalid("rgba", "expected width * height * 4 bytes");
  }
  return Image{std::move(*rgba), *width, *height};
}

json add_image_resource(Application& app, Image image) {
  return app.resources().add(std::make_shared<Image>(std::move(image)), std::string{kImage});
}

std::unique_ptr<Facility> make_image_facility(Application& app) {
  CommandMap commands{
      {"new",
       [](const FacilityCall& call) -> CommandResult {
         auto image = rgba_image_arg(call);
         if (!image) return image.error();
         return add_image_resource(call.app, std::move(*image));
       }},
      {"from_bytes",
       [](const FacilityCall& call) -> CommandResult {
         auto bytes = bytes_arg(call, "bytes");
         if (!bytes) return bytes.error();
         auto image = call.app.backend().decode_image(*bytes);
         if (!image) return image.error();
         return add_image_resource(call.app, std::move(*image));
       }},
      {"from_path",
       [](const FacilityCall& call) -> CommandResult {
         auto path = call.string_arg("path");
         if (!path) return path.error();
         if (!call.app.path_rules().is_absolute(*path)) {
           return call.invalid("path", "expected an absolute path");
         }
         auto bytes = read_file(*path);
         if (!bytes) return bytes.error();
         auto image = call.app.backend().decode_image(*bytes);
         // The path is put before the decoder's message; from_bytes has no path to name and passes
         // the message on as it is.
         if (!image) return Error{*path + ": " + image.error().message};
         return add_image_resource(call.app, std::move(*image));
       }},
      {"rgba",
       [](const FacilityCall& call) -> CommandResult {
         auto image = image_arg(call);
         if (!image) return image.error();
         // Answered as bytes: the page receives an ArrayBuffer where the bridge carries bytes.
         return json::binary((*image)->rgba);
       }},
      {"size",
       [](const FacilityCall& call) -> CommandResult {
         auto image = image_arg(call);
         if (!image) return image.error();
         return json{{"width", (*image)->width}, {"height", (*image)->height}};
       }},
  };
  return std::make_unique<CommandTable>(app, "image", std::move(commands));
}

}  // namespace dremin
