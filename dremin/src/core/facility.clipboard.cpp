// The "clipboard" facility: the desktop clipboard's text and image, under the page
// permissions alone (no gesture of the user is asked for). An image read from the clipboard
// becomes an image resource, as the image facility makes them.
#include <memory>

#include "core/facility.hpp"

namespace dremin {
namespace {

using nlohmann::json;

template <typename T, typename Convert>
void send_read(ReplyChannel& reply, Result<std::optional<T>> read, Convert convert) {
  if (!read) {
    reply.send(CommandReply::error(read.error().message));
  } else if (!read->has_value()) {
    reply.send(CommandReply::success(nullptr));
  } else {
    reply.send(CommandReply::success(convert(std::move(**read))));
  }
}

}  // namespace

std::unique_ptr<Facility> make_clipboard_facility(Application& app) {
  CommandMap commands{
      {"read_text",
       [](const FacilityCall& call) -> CommandResult {
         call.app.backend().read_clipboard_text([reply = keep_reply(call)](
                                                    Result<std::optional<std::string>> text) {
           send_read(*reply, std::move(text), [](const std::string& read) { return json(read); });
         });
         return std::nullopt;
       }},
      {"write_text",
       [](const FacilityCall& call) -> CommandResult {
         auto text = call.string_arg("text");
         if (!text) return text.error();
         if (auto written = call.app.backend().write_clipboard_text(*text); !written) {
           return written.error();
         }
         return json(nullptr);
       }},
      {"read_image",
       [](const FacilityCall& call) -> CommandResult {
         Application& app = call.app;
         app.backend().read_clipboard_image(
             [reply = keep_reply(call), &app](Result<std::optional<Image>> image) {
               send_read(*reply, std::move(image),
                         [&app](Image read) { return add_image_resource(app, std::move(read)); });
             });
         return std::nullopt;
       }},
      {"write_image",
       [](const FacilityCall& call) -> CommandResult {
         auto image = rgba_image_arg(call);
         if (!image) return image.error();
         if (auto written = call.app.backend().write_clipboard_image(*image); !written) {
           return written.error();
         }
         return json(nullptr);
       }},
  };
  return std::make_unique<CommandTable>(app, "clipboard", "clipboard", std::move(commands));
}

}  // namespace dremin
