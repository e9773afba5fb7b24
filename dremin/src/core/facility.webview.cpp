// The "webview" facility: the web views of the application's windows. Each window hosts one
// web view, labelled like its window. Sizes and positions are physical pixels.
#include "core/facility.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// A getter of the target web view (a plain function: every getter shares one command body).
FacilityCommand webview_getter(json (*get)(const NativeWindow&)) {
  return [get](const FacilityCall& call) -> CommandResult {
    auto webview = call.target_webview();
    if (!webview) return webview.error();
    return get(**webview);
  };
}

// A command that acts on the target web view and answers null.
FacilityCommand action(WebviewAction act) {
  return [act](const FacilityCall& call) -> CommandResult {
    auto webview = call.target_webview();
    if (!webview) return webview.error();
    (*webview)->webview_act(act);
    return json();
  };
}

CommandResult toggle_devtools(const FacilityCall& call) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  if (!(*webview)->devtools_enabled()) {
    return Error{call.request.command + ": the developer tools are not enabled for this web view"};
  }
  (*webview)->toggle_devtools();
  return json();
}

CommandResult set_zoom(const FacilityCall& call) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  auto zoom = call.number_arg("value");
  if (!zoom) return zoom.error();
  if (*zoom <= 0 || *zoom > 100) {
    return call.invalid("value", "expected a zoom factor above 0 and at most 100");
  }
  (*webview)->set_zoom(*zoom);
  return json();
}

}  // namespace

std::unique_ptr<Facility> make_webview_facility(Application& app) {
  CommandMap commands{
      {"get_all_webviews",
       [](const FacilityCall& call) -> CommandResult {
         json webviews = json::array();
         for (const auto& [label, window] : call.app.windows()) {
           webviews.push_back({{"label", label}, {"windowLabel", label}});
         }
         return webviews;
       }},
      {"webview_position", webview_getter([](const NativeWindow& w) -> json {
         const Rect bounds = w.webview_bounds();
         return physical_position(bounds.x, bounds.y);
       })},
      {"webview_size", webview_getter([](const NativeWindow& w) -> json {
         const Rect bounds = w.webview_bounds();
         return physical_size(bounds.width, bounds.height);
       })},
      {"internal_toggle_devtools", toggle_devtools},
      {"set_webview_zoom", set_zoom},
      {"set_webview_focus", action(WebviewAction::Focus)},
      {"webview_show", action(WebviewAction::Show)},
      {"webview_hide", action(WebviewAction::Hide)},
  };
  return std::make_unique<CommandTable>(app, "webview", std::move(commands));
}

}  // namespace dremin
