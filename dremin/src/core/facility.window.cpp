// The "window" facility: what a page can learn about its windows and, where its capability
// allows, change. Sizes and positions are physical pixels.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/facility.hpp"
#include "dremin/window_description.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// What the platform cannot report back: the flags as the window was described or last set
// through this facility.
struct WindowFlags {
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  SizeLimits limits;
  std::string cursor = "default";
  bool cursor_visible = true;
};

class WindowFlagStore {
 public:
  WindowFlags& of(const Application& app, const std::string& label) {
    auto found = flags_.find(label);
    if (found == flags_.end()) {
      WindowFlags flags;
      if (const WindowConfig* config = app.window_config(label)) {
        flags = {config->maximizable,
                 config->minimizable,
                 config->alwaysOnTop,
                 {config->minWidth, config->minHeight, config->maxWidth, config->maxHeight}};
      }
      found = flags_.emplace(label, flags).first;
    }
    return found->second;
  }
  // A window opened later under the label of a closed one starts from its own description.
  void forget(const std::string& label) { flags_.erase(label); }

 private:
  std::map<std::string, WindowFlags> flags_;
};

// The target window with its label, as the commands below take it.
struct Target {
  std::string label;
  NativeWindow& window;
};

Result<Target> target_of(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto label = call.optional_string_arg("label");
  if (!label) return label.error();
  return Target{label->value_or(call.request.window_label), **window};
}

// ---- command shapes ----

// A getter of the target window. A plain function rather than a template of the getter's
// type, so that every getter shares one command body.
FacilityCommand window_getter(json (*get)(const NativeWindow&)) {
  return [get](const FacilityCall& call) -> CommandResult {
    return call.target_window().transform([&](NativeWindow* window) { return get(*window); });
  };
}

// A getter of one of the target window's states.
FacilityCommand state_getter(bool WindowStates::*state) {
  return [state](const FacilityCall& call) -> CommandResult {
    return call.target_window().transform(
        [&](NativeWindow* window) { return json(window->states().*state); });
  };
}

// A getter of one of the flags that the facility keeps.
FacilityCommand flag_getter(const std::shared_ptr<WindowFlagStore>& flags,
                            bool WindowFlags::*flag) {
  return [flags, flag](const FacilityCall& call) -> CommandResult {
    return target_of(call).transform(
        [&](const Target& target) { return json(flags->of(call.app, target.label).*flag); });
  };
}

// A command that acts on the target window and answers null.
FacilityCommand action(WindowAction act) {
  return [act](const FacilityCall& call) -> CommandResult {
    return call.target_window().transform([&](NativeWindow* window) {
      window->act(act);
      return json();
    });
  };
}

// A setter taking the flag `value`.
FacilityCommand switch_setter(WindowSwitch which) {
  return [which](const FacilityCall& call) -> CommandResult {
    auto window = call.target_window();
    if (!window) return window.error();
    auto value = call.bool_arg("value");
    if (!value) return value.error();
    (*window)->set_switch(which, *value);
    return json();
  };
}

// A setter of a switch whose state the facility also keeps, as the platform cannot report it.
FacilityCommand kept_switch_setter(const std::shared_ptr<WindowFlagStore>& flags,
                                   WindowSwitch which, bool WindowFlags::*flag) {
  return [flags, which, flag](const FacilityCall& call) -> CommandResult {
    auto target = target_of(call);
    if (!target) return target.error();
    auto value = call.bool_arg("value");
    if (!value) return value.error();
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): the target is set here
    target->window.set_switch(which, *value);
    flags->of(call.app, target->label).*flag = *value;
    return json();
  };
}

// `value` read as the window description's field `field` reads it (one reader of colours,
// themes and sizes): the description holding only that field, or the reader's refusal.
Result<WindowConfig> described_arg(const FacilityCall& call, std::string_view field) {
  auto value = call.arg("value");
  if (!value) return value.error();
  if (value->is_null()) return WindowConfig{};
  auto read = window_config_from_json(json{{field, *value}});
  if (!read) return call.invalid("value", read.error().message);
  return read;
}

// Reads `value` as {"width", "height"} or {"x", "y"} in logical pixels.
Result<std::pair<double, double>> pair_arg(const FacilityCall& call, const char* first,
                                           const char* second) {
  auto value = call.arg("value");
  if (!value) return value.error();
  if (!value->is_object() || !(*value)[first].is_number() || !(*value)[second].is_number()) {
    return call.invalid("value", std::string{"expected an object with the numbers `"} + first +
                                     "` and `" + second + "`");
  }
  const double a = (*value)[first].get<double>();
  const double b = (*value)[second].get<double>();
  constexpr double kLimit = 1'000'000;  // far beyond any screen, well inside an int
  if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kLimit || std::abs(b) > kLimit) {
    return call.invalid("value", "the numbers are out of range");
  }
  return std::pair{a, b};
}

// ---- geometry ----

json physical_position_of(const NativeWindow& w, const Rect& rect) {
  return physical_position(rect.x * w.scale_factor(), rect.y * w.scale_factor());
}

json physical_size_of(const NativeWindow& w, const Rect& rect) {
  return physical_size(rect.width * w.scale_factor(), rect.height * w.scale_factor());
}

json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) {
    return nullptr;
  }
  const double scale = monitor->scale;
  const Rect& area = monitor->geometry;
  const Rect& work = monitor->work_area;
  return {
      {"name", monitor->name ? json(*monitor->name) : json(nullptr)},
      {"size", physical_size(area.width * scale, area.height * scale)},
      {"position", physical_position(area.x * scale, area.y * scale)},
      {"workArea",
       {{"position", physical_position(work.x * scale, work.y * scale)},
        {"size", physical_size(work.width * scale, work.height * scale)}}},
      {"scaleFactor", scale},
  };
}

// X servers without RandR name no primary monitor: the first one stands in.
json primary_monitor(const NativeWindow& w) {
  std::optional<Monitor> primary = w.primary_monitor();
  if (!primary) {
    std::vector<Monitor> all = w.monitors();
    if (!all.empty()) primary = all.front();
  }
  return monitor_json(primary);
}

json available_monitors(const NativeWindow& w) {
  json monitors = json::array();
  for (const Monitor& monitor : w.monitors()) monitors.push_back(monitor_json(monitor));
  return monitors;
}

CommandResult monitor_from_point(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto x = call.number_arg("x");
  if (!x) return x.error();
  auto y = call.number_arg("y");
  if (!y) return y.error();
  for (const Monitor& monitor : (*window)->monitors()) {
    const Rect& area = monitor.geometry;
    const double scale = monitor.scale;
    if (*x >= area.x * scale && *x < (area.x + area.width) * scale && *y >= area.y * scale &&
        *y < (area.y + area.height) * scale) {
      return monitor_json(monitor);
    }
  }
  return json(nullptr);
}

json cursor_position(const NativeWindow& w) {
  const auto [x, y] = w.cursor_position();
  return physical_position(x * w.scale_factor(), y * w.scale_factor());
}

// ---- the tables ----

CommandMap reading_commands(const std::shared_ptr<WindowFlagStore>& flags) {
  return {
      {"get_all_windows",
       [](const FacilityCall& call) -> CommandResult {
         json labels = json::array();
         for (const auto& [label, window] : call.app.windows()) labels.push_back(label);
         return labels;
       }},
      {"title", window_getter([](const NativeWindow& w) -> json { return w.title(); })},
      {"scale_factor",
       window_getter([](const NativeWindow& w) -> json { return w.scale_factor(); })},
      {"inner_position", window_getter([](const NativeWindow& w) -> json {
         return physical_position_of(w, w.inner_rect());
       })},
      {"outer_position", window_getter([](const NativeWindow& w) -> json {
         return physical_position_of(w, w.outer_rect());
       })},
      {"inner_size", window_getter([](const NativeWindow& w) -> json {
         return physical_size_of(w, w.inner_rect());
       })},
      {"outer_size", window_getter([](const NativeWindow& w) -> json {
         return physical_size_of(w, w.outer_rect());
       })},
      {"is_fullscreen", state_getter(&WindowStates::fullscreen)},
      {"is_minimized", state_getter(&WindowStates::minimized)},
      {"is_maximized", state_getter(&WindowStates::maximized)},
      {"is_focused", state_getter(&WindowStates::focused)},
      {"is_decorated", state_getter(&WindowStates::decorated)},
      {"is_resizable", state_getter(&WindowStates::resizable)},
      {"is_closable", state_getter(&WindowStates::closable)},
      {"is_visible", state_getter(&WindowStates::visible)},
      {"is_enabled", state_getter(&WindowStates::enabled)},
      {"is_maximizable", flag_getter(flags, &WindowFlags::maximizable)},
      {"is_minimizable", flag_getter(flags, &WindowFlags::minimizable)},
      {"is_always_on_top", flag_getter(flags, &WindowFlags::always_on_top)},
      {"theme", window_getter([](const NativeWindow& w) -> json { return w.theme(); })},
      {"current_monitor", window_getter([](const NativeWindow& w) -> json {
         return monitor_json(w.current_monitor());
       })},
      {"primary_monitor", window_getter(primary_monitor)},
      {"available_monitors", window_getter(available_monitors)},
      {"monitor_from_point", monitor_from_point},
      {"cursor_position", window_getter(cursor_position)},
  };
}

// A double click on a drag region: maximizes or restores, unless the window is fixed in size or
// its maximize button is off.
CommandResult toggle_maximize_by_title_bar(const FacilityCall& call, WindowFlagStore& flags) {
  auto target = target_of(call);
  if (!target) return target.error();
  // The analyzer loses the reference that a Result's value holds: the target is set here.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
  if (target->window.states().resizable && flags.of(call.app, target->label).maximizable) {
    target->window.act(WindowAction::ToggleMaximize);
  }
  return json();
}

// Opens a window from the description in `options`, which names its label.
CommandResult open_described_window(const FacilityCall& call) {
  auto options = call.arg("options");
  if (!options) return options.error();
  if (!options->is_object() || !options->contains("label")) {
    return call.invalid("options", "expected a window description with its `label`");
  }
  auto config = window_config_from_json(*options);
  if (!config) return call.invalid("options", config.error().message);
  return call.app.open_window(*config).transform([] { return json(); });
}

// Changes, for capabilities that grant them.
CommandMap changing_commands(const std::shared_ptr<WindowFlagStore>& flags) {
  return {
      {"create", open_described_window},
      {"internal_toggle_maximize",
       [flags](const FacilityCall& call) { return toggle_maximize_by_title_bar(call, *flags); }},
      {"set_title",
       [](const FacilityCall& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto title = call.string_arg("value");
         if (!title) return title.error();
         (*window)->set_title(*title);
         return json();
       }},
      {"close", action(WindowAction::Close)},
      {"destroy", action(WindowAction::Destroy)},
      {"show", action(WindowAction::Show)},
      {"hide", action(WindowAction::Hide)},
      {"minimize", action(WindowAction::Minimize)},
      {"unminimize", action(WindowAction::Unminimize)},
      {"maximize", action(WindowAction::Maximize)},
      {"unmaximize", action(WindowAction::Unmaximize)},
      {"toggle_maximize", action(WindowAction::ToggleMaximize)},
      {"set_focus", action(WindowAction::Focus)},
      {"center", action(WindowAction::Center)},
      {"set_resizable", switch_setter(WindowSwitch::Resizable)},
      {"set_decorations", switch_setter(WindowSwitch::Decorated)},
      {"set_closable", switch_setter(WindowSwitch::Closable)},
      {"set_enabled", switch_setter(WindowSwitch::Enabled)},
      {"set_skip_taskbar", switch_setter(WindowSwitch::SkipTaskbar)},
      {"set_fullscreen", switch_setter(WindowSwitch::Fullscreen)},
      {"set_always_on_top",
       [flags](const FacilityCall& call) -> CommandResult {
         auto target = target_of(call);
         if (!target) return target.error();
         auto value = call.bool_arg("value");
         if (!value) return value.error();
         // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): as in toggle_maximize_by_title_bar
         target->window.set_switch(WindowSwitch::AlwaysOnTop, *value);
         flags->of(call.app, target->label).always_on_top = *value;
         return json();
       }},
      {"start_dragging",
       [](const FacilityCall& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         return (*window)->start_dragging().transform([] { return json(); });
       }},
      {"set_size",
       [](const FacilityCall& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto size = pair_arg(call, "width", "height");
         if (!size) return size.error();
         if (size->first < 1 || size->second < 1) {
           return call.invalid("value", "a size must be at least 1 by 1");
         }
         (*window)->resize(static_cast<int>(std::lround(size->first)),
                           static_cast<int>(std::lround(size->second)));
         return json();
       }},
      {"set_position",
       [](const FacilityCall& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto position = pair_arg(call, "x", "y");
         if (!position) return position.error();
         (*window)->move(static_cast<int>(std::lround(position->first)),
                         static_cast<int>(std::lround(position->second)));
         return json();
       }},
  };
}

// ---- size limits, icon, attention, pointer, theme and colour ----

// Reads `value` as a size, or null for no bound.
Result<std::optional<std::pair<double, double>>> optional_size_arg(const FacilityCall& call) {
  auto value = call.arg("value");
  if (!value) return value.error();
  if (value->is_null()) return std::optional<std::pair<double, double>>{};
  auto size = pair_arg(call, "width", "height");
  if (!size) return size.error();
  if (size->first < 0 || size->second < 0) {
    return call.invalid("value", "a size cannot be negative");
  }
  return std::optional{*size};
}

// Reads `value` as {minWidth, minHeight, maxWidth, maxHeight}, each optional; null for none.
Result<SizeLimits> constraints_arg(const FacilityCall& call) {
  auto value = call.arg("value");
  if (!value) return value.error();
  if (value->is_null()) return SizeLimits{};
  if (!value->is_object()) {
    return call.invalid("value", "expected an object of minWidth, minHeight, maxWidth, maxHeight");
  }
  for (const auto& [key, bound] : value->items()) {
    if (key != "minWidth" && key != "minHeight" && key != "maxWidth" && key != "maxHeight") {
      return call.invalid("value", "expected only minWidth, minHeight, maxWidth and maxHeight");
    }
  }
  auto read = window_config_from_json(*value);
  if (!read) return call.invalid("value", read.error().message);
  return SizeLimits{read->minWidth, read->minHeight, read->maxWidth, read->maxHeight};
}

// Sets the bounds `which` picks out of `value` and keeps them beside the others.
enum class Bound : std::uint8_t { Min, Max, Both };

CommandResult set_size_bounds(const FacilityCall& call, WindowFlagStore& flags, Bound which) {
  auto target = target_of(call);
  if (!target) return target.error();
  SizeLimits& limits = flags.of(call.app, target->label).limits;
  SizeLimits changed = limits;
  if (which == Bound::Both) {
    auto read = constraints_arg(call);
    if (!read) return read.error();
    changed = *read;
  } else {
    auto size = optional_size_arg(call);
    if (!size) return size.error();
    const auto width = *size ? std::optional{(*size)->first} : std::nullopt;
    const auto height = *size ? std::optional{(*size)->second} : std::nullopt;
    if (which == Bound::Min) {
      changed.min_width = width;
      changed.min_height = height;
    } else {
      changed.max_width = width;
      changed.max_height = height;
    }
  }
  limits = changed;
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): the target is set here
  target->window.set_size_limits(changed);
  return json();
}

CommandResult set_icon(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto value = call.arg("value");
  if (!value) return value.error();
  if (value->is_null()) {
    const std::optional<Icon>& application_icon = call.app.context().default_window_icon;
    (*window)->set_icon(application_icon ? &*application_icon : nullptr);
    return json();
  }
  if (!value->is_number_unsigned() ||
      value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return call.invalid("value", "expected the resource id of an image, or null");
  }
  auto image = call.app.resources().get<Image>(
      static_cast<std::uint32_t>(value->get<std::uint64_t>()), "image");
  if (!image) return Error{"image resource " + value->dump() + " not found"};
  (*window)->set_icon(image.get());
  return json();
}

// null takes the request back; 1 (or "critical") asks until the window is focused, 2 (or
// "informational") asks once.
CommandResult request_user_attention(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto value = call.arg("value");
  if (!value) return value.error();
  std::optional<Attention> attention;
  if (*value == 1 || *value == "critical") {
    attention = Attention::Critical;
  } else if (*value == 2 || *value == "informational") {
    attention = Attention::Informational;
  } else if (!value->is_null()) {
    return call.invalid("value", R"(expected 1 ("critical"), 2 ("informational") or null)");
  }
  (*window)->request_attention(attention);
  return json();
}

// The pointer shapes a page may ask for, by their CSS names.
constexpr auto kCursorIcons = std::to_array<std::string_view>({
    "default",     "crosshair",   "pointer",     "move",         "text",      "wait",
    "help",        "progress",    "not-allowed", "context-menu", "cell",      "vertical-text",
    "alias",       "copy",        "no-drop",     "grab",         "grabbing",  "all-scroll",
    "zoom-in",     "zoom-out",    "e-resize",    "n-resize",     "ne-resize", "nw-resize",
    "s-resize",    "se-resize",   "sw-resize",   "w-resize",     "ew-resize", "ns-resize",
    "nesw-resize", "nwse-resize", "col-resize",  "row-resize",
});

// The pointer's shape is the page's: engines set it from the styles of the element under it
// on every move. A style sheet of the shell's, given to the document as data, sets it for
// every element; "default" and visible takes it away. Kept until the page loads another
// document.
constexpr std::string_view kApplyCursor = R"(const cursor = args.visible ? args.cursor : "none";
const rule = cursor === "default" ? "" : `* { cursor: ${cursor} !important; }`;
const sheets = window.__dremin_cursor_sheet ??= new CSSStyleSheet();
sheets.replaceSync(rule);
if (!document.adoptedStyleSheets.includes(sheets)) {
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheets];
}
return "null";)";

void apply_cursor(NativeWindow& window, const WindowFlags& flags) {
  window.run_script(std::string{kApplyCursor},
                    json{{"cursor", flags.cursor}, {"visible", flags.cursor_visible}}.dump(),
                    [](const Result<std::string>& /*outcome*/) {});
}

CommandResult set_cursor_icon(const FacilityCall& call, WindowFlagStore& flags) {
  auto target = target_of(call);
  if (!target) return target.error();
  auto name = call.string_arg("value");
  if (!name) return name.error();
  if (std::ranges::find(kCursorIcons, std::string_view{*name}) == kCursorIcons.end()) {
    return call.invalid("value", "unknown cursor icon `" + *name + "`");
  }
  WindowFlags& kept = flags.of(call.app, target->label);
  kept.cursor = *name;
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): the target is set here
  apply_cursor(target->window, kept);
  return json();
}

CommandResult set_cursor_visible(const FacilityCall& call, WindowFlagStore& flags) {
  auto target = target_of(call);
  if (!target) return target.error();
  auto visible = call.bool_arg("value");
  if (!visible) return visible.error();
  WindowFlags& kept = flags.of(call.app, target->label);
  kept.cursor_visible = *visible;
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): the target is set here
  apply_cursor(target->window, kept);
  return json();
}

CommandResult set_cursor_position(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto position = pair_arg(call, "x", "y");
  if (!position) return position.error();
  (*window)->set_cursor_position(position->first, position->second);
  return json();
}

constexpr auto kResizeEdges = std::to_array<std::pair<std::string_view, ResizeEdge>>({
    {"North", ResizeEdge::North},
    {"South", ResizeEdge::South},
    {"East", ResizeEdge::East},
    {"West", ResizeEdge::West},
    {"NorthEast", ResizeEdge::NorthEast},
    {"NorthWest", ResizeEdge::NorthWest},
    {"SouthEast", ResizeEdge::SouthEast},
    {"SouthWest", ResizeEdge::SouthWest},
});

CommandResult start_resize_dragging(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto name = call.string_arg("value");
  if (!name) return name.error();
  const auto* const found = std::ranges::find(kResizeEdges, std::string_view{*name},
                                              &std::pair<std::string_view, ResizeEdge>::first);
  if (found == kResizeEdges.end()) {
    return call.invalid("value",
                        "expected one of North, South, East, West, NorthEast, "
                        "NorthWest, SouthEast, SouthWest");
  }
  return (*window)->start_resize_dragging(found->second).transform([] { return json(); });
}

CommandResult set_theme(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto read = described_arg(call, "theme");
  if (!read) return read.error();
  (*window)->set_theme(read->theme);
  return json();
}

CommandResult set_window_background_color(const FacilityCall& call) {
  auto window = call.target_window();
  if (!window) return window.error();
  auto read = described_arg(call, "backgroundColor");
  if (!read) return read.error();
  (*window)->set_background_color(read->backgroundColor);
  return json();
}

CommandMap added_commands(const std::shared_ptr<WindowFlagStore>& flags) {
  return {
      {"set_min_size",
       [flags](const FacilityCall& call) { return set_size_bounds(call, *flags, Bound::Min); }},
      {"set_max_size",
       [flags](const FacilityCall& call) { return set_size_bounds(call, *flags, Bound::Max); }},
      {"set_size_constraints",
       [flags](const FacilityCall& call) { return set_size_bounds(call, *flags, Bound::Both); }},
      {"set_maximizable",
       kept_switch_setter(flags, WindowSwitch::Maximizable, &WindowFlags::maximizable)},
      {"set_minimizable",
       kept_switch_setter(flags, WindowSwitch::Minimizable, &WindowFlags::minimizable)},
      {"set_always_on_bottom", switch_setter(WindowSwitch::AlwaysOnBottom)},
      {"set_focusable", switch_setter(WindowSwitch::Focusable)},
      {"set_visible_on_all_workspaces", switch_setter(WindowSwitch::VisibleOnAllWorkspaces)},
      {"set_content_protected", switch_setter(WindowSwitch::ContentProtected)},
      {"set_cursor_grab", switch_setter(WindowSwitch::CursorGrab)},
      {"set_cursor_visible",
       [flags](const FacilityCall& call) { return set_cursor_visible(call, *flags); }},
      {"set_ignore_cursor_events", switch_setter(WindowSwitch::IgnoreCursorEvents)},
      {"set_icon", set_icon},
      {"request_user_attention", request_user_attention},
      {"set_cursor_icon",
       [flags](const FacilityCall& call) { return set_cursor_icon(call, *flags); }},
      {"set_cursor_position", set_cursor_position},
      {"start_resize_dragging", start_resize_dragging},
      {"set_theme", set_theme},
      {"set_background_color", set_window_background_color},
  };
}

}  // namespace

std::unique_ptr<Facility> make_window_facility(Application& app) {
  auto flags = std::make_shared<WindowFlagStore>();
  app.on_window_destroyed([flags](const std::string& label) { flags->forget(label); });
  CommandMap commands = reading_commands(flags);
  commands.merge(changing_commands(flags));
  commands.merge(added_commands(flags));
  return std::make_unique<CommandTable>(app, "window", std::move(commands));
}

}  // namespace dremin
