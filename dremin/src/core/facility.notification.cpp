// The "notification" facility: desktop notifications. Whether a page may notify is what its
// capability grants (the command "notify" for the calling window, web view and origin): asking
// for the permission answers from that, and never prompts the user.
#include "core/facility.hpp"
#include "dremin/command_key.hpp"

namespace dremin {
namespace {

using nlohmann::json;

bool notify_granted(const FacilityCall& call) {
  const CallSite site{
      .origin = call.request.origin,
      .local_origin = call.request.local_origin,
      .window_label = call.request.window_label,
      .frame = call.request.frame,
  };
  return check_command(call.app.permissions(),
                       command_key::facility_command("notification", "notify"), site)
      .allowed;
}

Result<Notification> notification_arg(const FacilityCall& call) {
  auto title = call.string_arg("title");
  if (!title) return title.error();
  auto body = call.optional_string_arg("body");
  if (!body) return body.error();
  auto icon = call.optional_string_arg("icon");
  if (!icon) return icon.error();
  return Notification{std::move(*title), body->value_or(""), icon->value_or("")};
}

}  // namespace

std::unique_ptr<Facility> make_notification_facility(Application& app) {
  CommandMap commands{
      {"is_permission_granted",
       [](const FacilityCall& call) -> CommandResult { return json(notify_granted(call)); }},
      // As the page's own notification permission names its states.
      {"request_permission",
       [](const FacilityCall& call) -> CommandResult {
         return json(notify_granted(call) ? "granted" : "denied");
       }},
      {"notify",
       [](const FacilityCall& call) -> CommandResult {
         auto notification = notification_arg(call);
         if (!notification) return notification.error();
         if (auto sent = call.app.backend().send_notification(*notification); !sent) {
           return sent.error();
         }
         return json(nullptr);
       }},
  };
  return std::make_unique<CommandTable>(app, "notification", "notification", std::move(commands));
}

}  // namespace dremin
