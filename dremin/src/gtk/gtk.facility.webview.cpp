// The "webview" facility: the web views of the application's windows. Each window hosts one
// web view, labelled like its window. Sizes and positions are physical pixels.
#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

using nlohmann::json;

// The web view named by the optional `label` argument, else the calling one.
Result<WindowState*> target_webview(const Call& call) {
  // An absent label means the calling web view. A label that is given, even an empty one, is
  // looked up as it stands and does not fall back to the caller.
  auto label = call.optional_string_arg("label");
  if (!label) return label.error();
  const std::string& wanted = label->has_value() ? **label : call.request.webview_label;
  // The search compares the label stored in the state, not the key of the map. The returned
  // pointer leads into the application's own window table, so it is valid only while that entry
  // exists and should not be kept beyond the command.
  for (auto& [window_label, state] : call.app.windows()) {
    if (state.label == wanted) {
      return &state;
    }
  }
  return Error{"webview `" + wanted + "` not found"};
}

// Wraps a function of the window state into a command, so each getter deals only with a view that
// was found; a failed lookup is answered before `get` runs.
template <typename Get>
Command getter(Get get) {
  return [get](const Call& call) -> CommandResult {
    auto webview = target_webview(call);
    if (!webview) return webview.error();
    return json(get(**webview));
  };
}

// GTK reports a whole number; returning it as a double makes the products below doubles too. A
// view 800 units wide at scale 2 is reported as 1600 physical pixels.
double scale_of(const WindowState& state) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(state.webview));
}

}  // namespace

std::unique_ptr<Plugin> make_webview_facility() {
  std::map<std::string, Command, std::less<>> commands{
      {"get_all_webviews",
       [](const Call& call) -> CommandResult {
         json webviews = json::array();
         for (const auto& [label, state] : call.app.windows()) {
           // On an array, this nested list is appended as one object with two members. `label`
           // comes from the state and `windowLabel` from the map's key.
           webviews.push_back({{"label", state.label}, {"windowLabel", label}});
         }
         return webviews;
       }},
      {"webview_position", getter([](const WindowState& w) {
         // GTK gives the allocation relative to the surrounding GdkWindow, so this is the place of
         // the view inside its window and not on the screen.
         GtkAllocation area{};
         gtk_widget_get_allocation(GTK_WIDGET(w.webview), &area);
         return physical_position(area.x * scale_of(w), area.y * scale_of(w));
       })},
      {"webview_size", getter([](const WindowState& w) {
         GtkAllocation area{};
         gtk_widget_get_allocation(GTK_WIDGET(w.webview), &area);
         return physical_size(area.width * scale_of(w), area.height * scale_of(w));
       })},
      {"internal_toggle_devtools",
       [](const Call& call) -> CommandResult {
         auto webview = target_webview(call);
         if (!webview) return webview.error();
         WebKitSettings* settings = webkit_web_view_get_settings((*webview)->webview);
         // WebKit offers its inspector only while this setting is on, so the command reports the
         // reason instead of doing nothing visible.
         if (!webkit_settings_get_enable_developer_extras(settings)) {
           return Error{call.request.command +
                        ": the developer tools are not enabled for this web view"};
         }
         WebKitWebInspector* inspector = webkit_web_view_get_inspector((*webview)->webview);
         // The inspector has a web view of its own only while it is loaded, and null here means it
         // was never opened or has been closed. That makes it the test for which way to toggle.
         if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
           webkit_web_inspector_close(inspector);
         } else {
           webkit_web_inspector_show(inspector);
         }
         return json();
       }},
      {"set_webview_zoom",
       [](const Call& call) -> CommandResult {
         auto webview = target_webview(call);
         if (!webview) return webview.error();
         auto zoom = call.number_arg("value");
         if (!zoom) return zoom.error();
         // The value is a factor and not a percentage: 1 is the normal size and 1.5 is 150
         // percent. Zero is refused, while exactly 100 is still accepted.
         if (*zoom <= 0 || *zoom > 100)
           return call.invalid("value", "expected a zoom factor above 0 and at most 100");
         webkit_web_view_set_zoom_level((*webview)->webview, *zoom);
         return json();
       }},
      {"set_webview_focus",
       [](const Call& call) -> CommandResult {
         auto webview = target_webview(call);
         if (!webview) return webview.error();
         gtk_widget_grab_focus(GTK_WIDGET((*webview)->webview));
         return json();
       }},
      {"webview_show",
       [](const Call& call) -> CommandResult {
         auto webview = target_webview(call);
         if (!webview) return webview.error();
         gtk_widget_show(GTK_WIDGET((*webview)->webview));
         return json();
       }},
      {"webview_hide",
       [](const Call& call) -> CommandResult {
         auto webview = target_webview(call);
         if (!webview) return webview.error();
         // Only the view's widget is hidden; the window around it stays as it is. `webview_show`
         // undoes this on the same widget.
         gtk_widget_hide(GTK_WIDGET((*webview)->webview));
         return json();
       }},
  };
  return std::make_unique<CommandTable>("webview", "core:webview", std::move(commands));
}

}  // namespace dremin::gtk
