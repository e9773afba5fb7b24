// The "window" facility: what a page can learn about its windows and, where its capability
// allows, change. Sizes and positions are physical pixels.
#include <cmath>

#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

using nlohmann::json;

// What GTK cannot report back: the flags as configured or last set through this facility.
struct WindowFlags {
  // These defaults apply to a window whose label is not in the configuration.
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
};

// Entries are made on first use, seeded from the configuration, and then stay for the life of the
// store. They are keyed by label, so the flags belong to the label and not to a particular GTK
// window.
class WindowFlagStore {
 public:
  // The reference leads into a std::map, where later insertions do not move entries.
  // `set_always_on_top` relies on getting a reference, as it writes the new value through it.
  WindowFlags& of(const GtkApp& app, const std::string& label) {
    auto found = flags_.find(label);
    if (found == flags_.end()) {
      WindowFlags flags;
      for (const WindowConfig& config : app.config().windows) {
        if (config.label == label) {
          // The values are matched by position, so their order must follow the fields of
          // WindowFlags; all three are booleans, and the compiler would not notice a swap. The
          // loop runs on after a match, so the last entry with the label counts.
          flags = {config.maximizable, config.minimizable, config.alwaysOnTop};
        }
      }
      found = flags_.emplace(label, flags).first;
    }
    return found->second;
  }

 private:
  std::map<std::string, WindowFlags> flags_;
};

// Measured on the window's own widget. GTK and GDK work in logical pixels, so each position or
// size read from them is multiplied by a scale before it goes to the page.
double scale_of(const WindowState& window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

// A window that is not realized yet has no GdkWindow. It then counts as having no state flags, so
// it is reported as neither fullscreen, minimized nor maximized.
GdkWindowState gdk_state(const WindowState& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
  return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
}

// A null monitor becomes a JSON null, so callers can pass on what GDK gave them. The sizes are
// scaled by the monitor's own factor: 1920 by 1080 at scale 2 is reported as 3840 by 2160.
json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return nullptr;
  }
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  // GDK may not know the model, in which case the name is null. Both branches of the conditional
  // below are wrapped in json because they need a common type.
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model != nullptr ? json(model) : json(nullptr)},
      {"size", physical_size(geometry.width * scale, geometry.height * scale)},
      {"position", physical_position(geometry.x * scale, geometry.y * scale)},
      {"workArea",
       {{"position", physical_position(work_area.x * scale, work_area.y * scale)},
        {"size", physical_size(work_area.width * scale, work_area.height * scale)}}},
      {"scaleFactor", scale},
  };
}

GdkDisplay* display_of(const WindowState& window) {
  return gtk_widget_get_display(GTK_WIDGET(window.window));
}

// The client area's position on screen.
json inner_position(const WindowState& window) {
  const double scale = scale_of(window);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window));
  int x = 0;
  int y = 0;
  // The origin of the GdkWindow is known only once the window is realized. Before that, the
  // position GTK holds for the window is the best answer available.
  if (gdk_window != nullptr) {
    gdk_window_get_origin(gdk_window, &x, &y);
  } else {
    gtk_window_get_position(window.window, &x, &y);
  }
  return physical_position(x * scale, y * scale);
}

// The frame's rectangle (the client area where there is no frame).
GdkRectangle outer_rectangle(const WindowState& window) {
  // The result is in logical pixels. `outer_position` and `outer_size` scale it for the page,
  // while `center` uses it unscaled because gtk_window_move takes logical pixels as well.
  GdkRectangle frame{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.window))) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(window.window, &frame.x, &frame.y);
    gtk_window_get_size(window.window, &frame.width, &frame.height);
  }
  return frame;
}

json inner_size(const WindowState& window) {
  const double scale = scale_of(window);
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(window.window));
  int height = gtk_widget_get_allocated_height(GTK_WIDGET(window.window));
  // Before the window is realized its allocation does not yet describe a real size, so the size
  // GTK holds for the window replaces both numbers.
  if (!gtk_widget_get_realized(GTK_WIDGET(window.window))) {
    gtk_window_get_size(window.window, &width, &height);
  }
  return physical_size(width * scale, height * scale);
}

std::string theme_of(const WindowState& window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window.window));
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  // The list of names and addresses must end with the null pointer. The theme name comes back as a
  // newly allocated copy, which is why `owned` takes it over and frees it on return.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  const GCharPtr owned{theme_name};
  // Either sign is enough: the setting that prefers dark, or a theme name that ends in `-dark`.
  // `Adwaita-dark` therefore gives "dark" even when the preference is off.
  const bool dark_theme = theme_name != nullptr && std::string_view{theme_name}.ends_with("-dark");
  return prefer_dark != FALSE || dark_theme ? "dark" : "light";
}

// A getter of the target window.
template <typename Get>
Command getter(Get get) {
  return [get](const Call& call) -> CommandResult {
    auto window = call.target_window();
    if (!window) return window.error();
    return json(get(**window));
  };
}

// A command that acts on the target window and answers null.
template <typename Act>
Command action(Act act) {
  return [act](const Call& call) -> CommandResult {
    auto window = call.target_window();
    if (!window) return window.error();
    // The window is not used again after this call. That order matters because `destroy` is run
    // through here too.
    act(**window);
    return json();
  };
}

// A setter taking the flag `value`.
template <typename Set>
Command flag_setter(Set set) {
  // The window is looked up before `value` is read, so a call that is wrong in both ways reports
  // the window.
  return [set](const Call& call) -> CommandResult {
    auto window = call.target_window();
    if (!window) return window.error();
    auto value = call.bool_arg("value");
    if (!value) return value.error();
    set(**window, *value);
    return json();
  };
}

// Reads `value` as {"width", "height"} or {"x", "y"} in logical pixels.
Result<std::pair<double, double>> pair_arg(const Call& call, const char* first,
                                           const char* second) {
  auto value = call.arg("value");
  if (!value) return value.error();
  // The object test has to come first, since indexing another JSON type by name throws. A missing
  // member is then safe to ask for: on this non-const value the lookup yields null, which is not a
  // number and is refused.
  if (!value->is_object() || !(*value)[first].is_number() || !(*value)[second].is_number()) {
    return call.invalid("value", std::string{"expected an object with the numbers `"} + first +
                                     "` and `" + second + "`");
  }
  const double a = (*value)[first].get<double>();
  const double b = (*value)[second].get<double>();
  constexpr double kLimit = 1'000'000;  // far beyond any screen, well inside an int
  // The limit keeps the later rounding and cast to int in range. Negative numbers pass here
  // because positions may be negative; `set_size` adds its own lower bound.
  if (!std::isfinite(a) || !std::isfinite(b) || std::abs(a) > kLimit || std::abs(b) > kLimit) {
    return call.invalid("value", "the numbers are out of range");
  }
  return std::pair{a, b};
}

// The direction comes from the state GDK last reported. Maximizing is a request to the window
// manager, so that state changes only once the answer has arrived and not when these calls return.
void toggle_maximize(WindowState& window) {
  if (gdk_state(window) & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(window.window);
  } else {
    gtk_window_maximize(window.window);
  }
}

}  // namespace

std::unique_ptr<Plugin> make_window_facility() {
  // The commands that need the store each capture a copy of this pointer. They therefore share one
  // set of flags, and the store lives as long as the command table does.
  auto flags = std::make_shared<WindowFlagStore>();
  std::map<std::string, Command, std::less<>> commands{
      {"get_all_windows",
       [](const Call& call) -> CommandResult {
         json labels = json::array();
         for (const auto& [label, state] : call.app.windows()) labels.push_back(label);
         return labels;
       }},
      {"title", getter([](const WindowState& w) {
         // GTK returns null for a window that has no title, and a std::string must not be built
         // from null.
         return std::string{gtk_window_get_title(w.window) ? gtk_window_get_title(w.window) : ""};
       })},
      {"scale_factor", getter([](const WindowState& w) { return scale_of(w); })},
      {"inner_position", getter(inner_position)},
      {"outer_position", getter([](const WindowState& w) {
         // The rectangle is logical and gets scaled by the window's factor: a frame at 100, 50 on
         // a window with scale 2 is reported at 200, 100.
         const GdkRectangle frame = outer_rectangle(w);
         return physical_position(frame.x * scale_of(w), frame.y * scale_of(w));
       })},
      {"inner_size", getter(inner_size)},
      {"outer_size", getter([](const WindowState& w) {
         const GdkRectangle frame = outer_rectangle(w);
         return physical_size(frame.width * scale_of(w), frame.height * scale_of(w));
       })},
      {"is_fullscreen", getter([](const WindowState& w) {
         // The comparison turns the flag into a boolean; without it the page would receive the bit
         // mask's number.
         return (gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
       })},
      {"is_minimized", getter([](const WindowState& w) {
         return (gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
       })},
      {"is_maximized", getter([](const WindowState& w) {
         return (gdk_state(w) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
       })},
      {"is_focused",
       getter([](const WindowState& w) { return gtk_window_is_active(w.window) != FALSE; })},
      {"is_decorated",
       getter([](const WindowState& w) { return gtk_window_get_decorated(w.window) != FALSE; })},
      {"is_resizable",
       getter([](const WindowState& w) { return gtk_window_get_resizable(w.window) != FALSE; })},
      {"is_closable",
       getter([](const WindowState& w) { return gtk_window_get_deletable(w.window) != FALSE; })},
      {"is_visible", getter([](const WindowState& w) {
         // This tells whether the widget is shown, not whether the user can see it: a minimized or
         // fully covered window still counts as visible.
         return gtk_widget_is_visible(GTK_WIDGET(w.window)) != FALSE;
       })},
      {"is_enabled", getter([](const WindowState& w) {
         // Reads the same sensitivity flag that `set_enabled` writes.
         return gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != FALSE;
       })},
      {"is_maximizable",
       [flags](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         // None of the commands here changes this flag or `minimizable`, so both keep the value
         // from the configuration, or true where the label is not configured.
         return json(flags->of(call.app, (*window)->label).maximizable);
       }},
      {"is_minimizable",
       [flags](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         return json(flags->of(call.app, (*window)->label).minimizable);
       }},
      {"is_always_on_top",
       [flags](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         // This is the value last set through this facility, or else the configured one. It is not
         // read from the window manager, which may have decided differently.
         return json(flags->of(call.app, (*window)->label).always_on_top);
       }},
      {"theme", getter(theme_of)},
      {"current_monitor", getter([](const WindowState& w) {
         // Without a GdkWindow there is nothing to compare with the monitors, so the answer is
         // null until the window is realized.
         GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
         return gdk_window != nullptr
                    ? monitor_json(gdk_display_get_monitor_at_window(display_of(w), gdk_window))
                    : json(nullptr);
       })},
      {"primary_monitor", getter([](const WindowState& w) {
         GdkMonitor* primary = gdk_display_get_primary_monitor(display_of(w));
         // The fallback needs the count check, since index 0 exists only when there is a monitor.
         // With none at all, monitor_json turns the null pointer into a JSON null.
         if (primary == nullptr && gdk_display_get_n_monitors(display_of(w)) > 0) {
           primary =
               gdk_display_get_monitor(display_of(w), 0);  // X servers without RandR name none
         }
         return monitor_json(primary);
       })},
      {"available_monitors", getter([](const WindowState& w) {
         json monitors = json::array();
         // The order is GDK's own numbering, the same one from which `primary_monitor` takes index
         // 0 as its fallback.
         for (int i = 0; i < gdk_display_get_n_monitors(display_of(w)); ++i) {
           monitors.push_back(monitor_json(gdk_display_get_monitor(display_of(w), i)));
         }
         return monitors;
       })},
      {"monitor_from_point",
       [](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto x = call.number_arg("x");
         if (!x) return x.error();
         auto y = call.number_arg("y");
         if (!y) return y.error();
         // The window serves only to find the display; its own position plays no part in the
         // answer.
         GdkDisplay* display = display_of(**window);
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           GdkMonitor* monitor = gdk_display_get_monitor(display, i);
           GdkRectangle area{};
           gdk_monitor_get_geometry(monitor, &area);
           const double scale = gdk_monitor_get_scale_factor(monitor);
           // The point is in physical pixels, so each monitor's area is scaled by that monitor's
           // factor before comparing. The right and lower edges are excluded: with two monitors
           // 1920 wide side by side at scale 1, x = 1919 is on the first and x = 1920 on the
           // second. The first match wins.
           if (*x >= area.x * scale && *x < (area.x + area.width) * scale && *y >= area.y * scale &&
               *y < (area.y + area.height) * scale) {
             return monitor_json(monitor);
           }
         }
         // A point outside every monitor is not an error; the page gets null.
         return json(nullptr);
       }},
      {"cursor_position", getter([](const WindowState& w) {
         GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
         // A display may have no seat, and a seat may have no pointer. The position then stays at
         // 0, 0 and no error is raised.
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         int x = 0;
         int y = 0;
         if (pointer != nullptr) {
           gdk_device_get_position(pointer, nullptr, &x, &y);
         }
         return physical_position(x * scale_of(w), y * scale_of(w));
       })},
      {"internal_toggle_maximize",
       [flags](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         // Respects both the resizable property and the stored `maximizable` flag. If either is
         // off, nothing happens and the answer is still null. The plain `toggle_maximize` command
         // makes neither check.
         if (gtk_window_get_resizable((*window)->window) &&
             flags->of(call.app, (*window)->label).maximizable) {
           toggle_maximize(**window);
         }
         return json();
       }},

      // Changes, for capabilities that grant them.
      {"set_title",
       [](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto title = call.string_arg("value");
         if (!title) return title.error();
         gtk_window_set_title((*window)->window, title->c_str());
         return json();
       }},
      {"close", action([](WindowState& w) { gtk_window_close(w.window); })},
      {"destroy", action([](WindowState& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); })},
      {"show", action([](WindowState& w) { gtk_widget_show_all(GTK_WIDGET(w.window)); })},
      {"hide", action([](WindowState& w) { gtk_widget_hide(GTK_WIDGET(w.window)); })},
      {"minimize", action([](WindowState& w) { gtk_window_iconify(w.window); })},
      {"unminimize", action([](WindowState& w) { gtk_window_deiconify(w.window); })},
      {"maximize", action([](WindowState& w) { gtk_window_maximize(w.window); })},
      {"unmaximize", action([](WindowState& w) { gtk_window_unmaximize(w.window); })},
      {"toggle_maximize", action(toggle_maximize)},
      {"set_focus", action([](WindowState& w) { gtk_window_present(w.window); })},
      {"center", action([](WindowState& w) {
         GdkDisplay* display = display_of(w);
         GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
         // A window that is not realized has no monitor of its own yet, so the primary one stands
         // in for it.
         GdkMonitor* monitor = gdk_window != nullptr
                                   ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
         // Without a monitor the window stays where it is, and the page still gets null as for a
         // success.
         if (monitor == nullptr) return;
         GdkRectangle area{};
         gdk_monitor_get_workarea(monitor, &area);
         const GdkRectangle frame = outer_rectangle(w);
         // Everything here is in logical pixels. In a work area of 1920 by 1040 at 0, 0, a frame
         // of 800 by 600 goes to 560, 220. The area's own origin is added so that panels and
         // monitors further right or down are allowed for. A frame larger than the area gets a
         // negative offset and sticks out evenly on both sides.
         gtk_window_move(w.window, area.x + (area.width - frame.width) / 2,
                         area.y + (area.height - frame.height) / 2);
       })},
      {"set_resizable", flag_setter([](WindowState& w, bool on) {
         gtk_window_set_resizable(w.window, on ? TRUE : FALSE);
       })},
      {"set_decorations", flag_setter([](WindowState& w, bool on) {
         gtk_window_set_decorated(w.window, on ? TRUE : FALSE);
       })},
      {"set_closable", flag_setter([](WindowState& w, bool on) {
         gtk_window_set_deletable(w.window, on ? TRUE : FALSE);
       })},
      {"set_enabled", flag_setter([](WindowState& w, bool on) {
         gtk_widget_set_sensitive(GTK_WIDGET(w.window), on ? TRUE : FALSE);
       })},
      {"set_skip_taskbar", flag_setter([](WindowState& w, bool on) {
         gtk_window_set_skip_taskbar_hint(w.window, on ? TRUE : FALSE);
       })},
      {"set_fullscreen", flag_setter([](WindowState& w, bool on) {
         // Both calls are requests to the window manager, so `is_fullscreen` may still give the
         // old answer right after this command returns.
         if (on)
           gtk_window_fullscreen(w.window);
         else
           gtk_window_unfullscreen(w.window);
       })},
      {"set_always_on_top",
       [flags](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto value = call.bool_arg("value");
         if (!value) return value.error();
         // Keeping a window above others is only a request, and GTK offers no direct getter for
         // it. The value is therefore recorded in the next step, which is what `is_always_on_top`
         // reads.
         gtk_window_set_keep_above((*window)->window, *value ? TRUE : FALSE);
         flags->of(call.app, (*window)->label).always_on_top = *value;
         return json();
       }},
      {"set_size",
       [](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto size = pair_arg(call, "width", "height");
         if (!size) return size.error();
         // The minimum is tested before rounding, so 0.6 is refused although it would round to 1.
         if (size->first < 1 || size->second < 1)
           return call.invalid("value", "a size must be at least 1 by 1");
         // The size is in logical pixels, unlike what the getters answer: setting a width of 800
         // at scale 2 is read back as 1600 once it has taken effect. Fractions are rounded to the
         // nearest whole number and halves away from zero, so 640.5 becomes 641.
         gtk_window_resize((*window)->window, static_cast<int>(std::lround(size->first)),
                           static_cast<int>(std::lround(size->second)));
         return json();
       }},
      {"set_position",
       [](const Call& call) -> CommandResult {
         auto window = call.target_window();
         if (!window) return window.error();
         auto position = pair_arg(call, "x", "y");
         if (!position) return position.error();
         // Also logical pixels, with negative values allowed; -10.5 rounds to -11. With GTK's
         // default gravity the point is the upper left corner of the frame, so `outer_position` is
         // the getter to compare with, after scaling, and not `inner_position`.
         gtk_window_move((*window)->window, static_cast<int>(std::lround(position->first)),
                         static_cast<int>(std::lround(position->second)));
         return json();
       }},
  };
  return std::make_unique<CommandTable>("window", "core:window", std::move(commands));
}

}  // namespace dremin::gtk
