// The machinery of the built-in facilities (app, event, image, menu, path, resources, tray,
// webview, window): one call as a command sees it with its argument readers and the shell's
// error texts, a facility made of a table of commands, and the answer for a command that this
// platform cannot offer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application.hpp"
#include "dremin/facility.hpp"
#include "dremin/result.hpp"

namespace dremin {

// One call as a facility's command sees it.
struct FacilityCall {
  std::string_view command;  // the command's own name ("title")
  CommandRequest& request;
  Application& app;

  // Argument readers. Errors are the page's reply texts:
  // "invalid args `key` for command `command`: ...".
  [[nodiscard]] Result<nlohmann::json> arg(std::string_view key) const;
  [[nodiscard]] Result<std::optional<nlohmann::json>> optional_arg(std::string_view key) const;
  [[nodiscard]] Result<std::string> string_arg(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_string_arg(std::string_view key) const;
  [[nodiscard]] Result<bool> bool_arg(std::string_view key) const;
  [[nodiscard]] Result<std::optional<bool>> optional_bool_arg(std::string_view key) const;
  [[nodiscard]] Result<double> number_arg(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> string_list_arg(std::string_view key) const;
  // A resource id (a whole number that fits 32 bits): argument `key`, or `value` read for it.
  [[nodiscard]] Result<std::uint32_t> rid_arg(std::string_view key) const;
  [[nodiscard]] Result<std::uint32_t> rid_of(std::string_view key,
                                             const nlohmann::json& value) const;
  [[nodiscard]] Error invalid(std::string_view key, std::string_view inner) const;

  // The window named by the optional `label` argument, else the calling window.
  [[nodiscard]] Result<NativeWindow*> target_window() const;
  // The web view named by the optional `label` argument, else the calling one.
  [[nodiscard]] Result<NativeWindow*> target_webview() const;
};

// A command answers now (a value or an error), or returns std::nullopt after it has kept
// the reply channel to answer later.
using CommandResult = std::optional<Result<nlohmann::json>>;
using FacilityCommand = std::function<CommandResult(const FacilityCall&)>;

// The reply of a call that finishes later, taken from the call by the callback that sends it
// (std::function needs a copyable holder).
using SharedReply = std::shared_ptr<ReplyChannel>;
inline SharedReply keep_reply(const FacilityCall& call) {
  return std::make_shared<ReplyChannel>(std::move(call.request.reply));
}
using CommandMap = std::map<std::string, FacilityCommand, std::less<>>;

// A facility made of a table of commands, less those the backend lists as unsupported. A
// command that the facility's namespace defines but this table lacks answers "<key> is not
// supported on this platform"; a name that the namespace does not define is not handled (the
// dispatcher answers "Command ... not found").
class CommandTable final : public Facility {
 public:
  // `name` is the facility's name ("window"); its permissions are in "core:<name>".
  CommandTable(Application& app, const std::string& name, CommandMap commands);
  // A facility of a namespace of its own ("dialog", not "core:dialog").
  CommandTable(Application& app, std::string name, std::string namespace_key, CommandMap commands);
  [[nodiscard]] std::string name() const override { return name_; }
  bool handle(std::string_view command, CommandRequest& request) override;

 private:
  [[nodiscard]] bool namespace_defines(std::string_view command) const;

  Application& app_;
  std::string name_;
  std::string namespace_key_;
  CommandMap commands_;
};

std::string unsupported_message(std::string_view key);

// A command's answer for a change that returns nothing: null, or the change's error.
CommandResult done(const Status& status);

// Physical sizes and positions as the page receives them.
nlohmann::json physical_size(double width, double height);
nlohmann::json physical_position(double x, double y);

// RGBA images as pages hand them over and get them back: the bytes of `key` (a sequence of
// numbers, or the call's bytes payload), an image of the arguments `rgba`, `width` and
// `height`, and a new image resource's id.
Result<std::vector<std::uint8_t>> bytes_arg(const FacilityCall& call, std::string_view key);
Result<Image> rgba_image_arg(const FacilityCall& call);
nlohmann::json add_image_resource(Application& app, Image image);

// Every built-in facility, each made by its own file (facility.<name>.cpp, whose
// make_<name>_facility the build's generated list calls).
std::vector<std::unique_ptr<Facility>> make_builtin_facilities(Application& app);

}  // namespace dremin
