// The "app" facility: the application's identity, and listeners of application events.
#include <cstdlib>

#include "core/facility.hpp"
#include "dremin/app.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Listeners of application-wide events, by id. Linux raises none of the mobile application
// events (such as a back button), so these are kept for the page but never called.
struct AppListeners {
  std::map<std::uint64_t, std::pair<std::string, std::string>> by_id;  // id -> (event, web view)
  std::uint64_t next = 1;
};

CommandResult register_listener(const FacilityCall& call, AppListeners& listeners) {
  auto event = call.string_arg("event");
  if (!event) return event.error();
  auto handler = call.arg("handler");
  if (!handler) return handler.error();
  if (!handler->is_number_unsigned()) {
    return call.invalid("handler", "expected the id of a page callback");
  }
  const std::uint64_t id = listeners.next++;
  listeners.by_id.emplace(id, std::pair{std::move(event).value(), call.request.webview_label()});
  return json(id);
}

CommandResult remove_listener(const FacilityCall& call, AppListeners& listeners) {
  auto event = call.string_arg("event");
  if (!event) return event.error();
  auto id = call.arg("channelId");
  if (!id) return id.error();
  if (!id->is_number_unsigned()) {
    return call.invalid("channelId", "expected a listener id");
  }
  const auto found = listeners.by_id.find(id->get<std::uint64_t>());
  if (found == listeners.by_id.end() || found->second.first != *event) {
    return Error{"no listener " + id->dump() + " of the app event `" + *event + "`"};
  }
  listeners.by_id.erase(found);
  return json();
}

// How the running executable was packaged, where that can be told: an AppImage names itself
// in the environment; otherwise the format is not known and the answer is null.
json bundle_type() {
  if (std::getenv("APPIMAGE") != nullptr) {
    return "appimage";
  }
  return nullptr;
}

void set_all_windows_visible(const Application& app, bool visible) {
  for (const auto& [label, window] : app.windows()) {
    window->set_visible(visible);
  }
}

}  // namespace

std::unique_ptr<Facility> make_app_facility(Application& app) {
  auto listeners = std::make_shared<AppListeners>();
  CommandMap commands{
      {"version",
       [](const FacilityCall& call) -> CommandResult {
         return json(call.app.package().version.to_string());
       }},
      {"name",
       [](const FacilityCall& call) -> CommandResult { return json(call.app.package().name); }},
      {"identifier",
       [](const FacilityCall& call) -> CommandResult {
         return json(call.app.config().identifier);
       }},
      {"dremin_version", [](const FacilityCall&) -> CommandResult { return json(kShellVersion); }},
      {"bundle_type", [](const FacilityCall&) -> CommandResult { return bundle_type(); }},
      {"supports_multiple_windows",
       [](const FacilityCall& call) -> CommandResult {
         return json(call.app.backend().opens_windows_at_run_time());
       }},
      {"register_listener",
       [listeners](const FacilityCall& call) { return register_listener(call, *listeners); }},
      {"remove_listener",
       [listeners](const FacilityCall& call) { return remove_listener(call, *listeners); }},
      {"app_show",
       [](const FacilityCall& call) -> CommandResult {
         set_all_windows_visible(call.app, true);
         return json();
       }},
      {"app_hide",
       [](const FacilityCall& call) -> CommandResult {
         set_all_windows_visible(call.app, false);
         return json();
       }},
      {"exit",
       [](const FacilityCall& call) -> CommandResult {
         auto code = call.optional_arg("code");
         if (!code) return code.error();
         if (*code && !(*code)->is_number_integer()) {
           return call.invalid("code", "expected an integer exit code");
         }
         const int exit_code = *code ? (*code)->get<int>() : 0;
         // Answer first; the process ends once the reply has been handed to the page.
         call.request.reply.send(CommandReply::success(nullptr));
         call.app.backend().exit_from_loop(exit_code);
         return std::nullopt;
       }},
      {"default_window_icon",
       [](const FacilityCall& call) -> CommandResult {
         // A new image resource each time, as the page closes what it was given.
         const std::optional<Icon>& icon = call.app.context().default_window_icon;
         return icon ? add_image_resource(call.app, *icon) : json(nullptr);
       }},
      {"set_app_theme",
       [](const FacilityCall& call) -> CommandResult {
         auto theme = call.optional_string_arg("theme");
         if (!theme) return theme.error();
         if (*theme && **theme != "light" && **theme != "dark") {
           return call.invalid("theme", R"(expected "light", "dark" or null)");
         }
         call.app.backend().set_dark_theme(*theme && **theme == "dark");
         return json();
       }},
  };
  return std::make_unique<CommandTable>(app, "app", std::move(commands));
}

}  // namespace dremin
