// The "webview" facility: the web views of the application's windows. Each window hosts one
// web view, labelled like its window. Sizes and positions are physical pixels.
#include <cmath>

#include "core/facility.hpp"
#include "dremin/window_description.hpp"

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

// Where the pages placed their web views: a web view not named here fills its window.
using PlacedWebviews = std::map<std::string, Rect, std::less<>>;

// Moves (`position`) or sizes the target web view, in physical pixels, keeping the rest of its
// rectangle; from then on it stays there as its window changes size.
CommandResult place(const FacilityCall& call, PlacedWebviews& placed, bool position) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  auto value = call.arg("value");
  if (!value) return value.error();
  const char* first = position ? "x" : "width";
  const char* second = position ? "y" : "height";
  if (!value->is_object() || !(*value)[first].is_number() || !(*value)[second].is_number()) {
    return call.invalid("value", std::string{"expected an object with the numbers `"} + first +
                                     "` and `" + second + "`");
  }
  const double a = (*value)[first].get<double>();
  const double b = (*value)[second].get<double>();
  constexpr double kLimit = 1'000'000;
  if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kLimit || std::abs(b) > kLimit ||
      (!position && (a < 0 || b < 0))) {
    return call.invalid("value", "the numbers are out of range");
  }
  const std::string label = call.optional_string_arg("label")->value_or(call.request.window_label);
  auto found = placed.find(label);
  Rect bounds = found != placed.end() ? found->second : (*webview)->webview_bounds();
  if (position) {
    bounds.x = a;
    bounds.y = b;
  } else {
    bounds.width = a;
    bounds.height = b;
  }
  placed.insert_or_assign(label, bounds);
  (*webview)->set_webview_bounds(bounds);
  return json();
}

// true: the web view fills its window and follows its size; false: it stays where it is now.
CommandResult set_auto_resize(const FacilityCall& call, PlacedWebviews& placed) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  auto value = call.bool_arg("value");
  if (!value) return value.error();
  const std::string label = call.optional_string_arg("label")->value_or(call.request.window_label);
  if (*value) {
    placed.erase(label);
    (*webview)->set_webview_bounds(std::nullopt);
  } else if (!placed.contains(label)) {
    const Rect bounds = (*webview)->webview_bounds();
    placed.insert_or_assign(label, bounds);
    (*webview)->set_webview_bounds(bounds);
  }
  return json();
}

CommandResult set_webview_background_color(const FacilityCall& call) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  auto value = call.arg("value");
  if (!value) return value.error();
  std::optional<Color> color;
  if (!value->is_null()) {
    auto read = window_config_from_json(json{{"backgroundColor", *value}});
    if (!read) return call.invalid("value", read.error().message);
    color = read->backgroundColor;
  }
  (*webview)->set_background_color(color);
  return json();
}

// The page's own print dialog, as its window.print() opens it; answered once it is asked for.
CommandResult print(const FacilityCall& call) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  (*webview)->run_script("window.print();\nreturn \"null\";", "null",
                         [](const Result<std::string>& /*outcome*/) {});
  return json();
}

CommandResult clear_browsing_data(const FacilityCall& call) {
  auto webview = call.target_webview();
  if (!webview) return webview.error();
  (*webview)->clear_browsing_data([reply = call.request.reply](const Status& outcome) mutable {
    reply.send(outcome ? CommandReply::success(nullptr)
                       : CommandReply::error(outcome.error().message));
  });
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Facility> make_webview_facility(Application& app) {
  auto placed = std::make_shared<PlacedWebviews>();
  app.on_window_destroyed([placed](const std::string& label) { placed->erase(label); });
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
      {"set_webview_position",
       [placed](const FacilityCall& call) { return place(call, *placed, true); }},
      {"set_webview_size",
       [placed](const FacilityCall& call) { return place(call, *placed, false); }},
      {"set_webview_auto_resize",
       [placed](const FacilityCall& call) { return set_auto_resize(call, *placed); }},
      {"set_webview_background_color", set_webview_background_color},
      {"print", print},
      {"clear_all_browsing_data", clear_browsing_data},
  };
  return std::make_unique<CommandTable>(app, "webview", std::move(commands));
}

}  // namespace dremin
