// A GTK window and its web view as the core's facilities see them: geometry in logical
// pixels, states, monitors, and the changes a page may ask for.
#include <array>
#include <cmath>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// Turns the argument `args` (JSON text) into its value before the native side's script body
// runs with it.
constexpr std::string_view kScriptPrologue = "args = JSON.parse(args);\n";

// What a script function called in the web view ended with: its error or its value.
struct CallOutcome {
  // At most one of the two is set: a failed call leaves the value null, and a successful one
  // leaves the error null.
  ErrorPtr error;
  GObjectPtr<JSCValue> value;
};

// The finish call hands over ownership of both results, so each raw pointer goes straight into its
// owner. Both start as null, so the one that is not filled in becomes an empty owner.
CallOutcome finish_call(GObject* source, GAsyncResult* result) {
  GError* raw_error = nullptr;
  JSCValue* raw_value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &raw_error);
  return {ErrorPtr{raw_error}, GObjectPtr<JSCValue>{raw_value}};
}

// Finishes one script run: the text it returned, or the error's text.
void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback that run_script released to the C API. The owner stands outside the
  // guarded body, so the callback is freed on each way out, the early returns included.
  std::unique_ptr<ScriptFinished> done{static_cast<ScriptFinished*>(data)};
  guarded([&] {
    const auto [error, value] = finish_call(source, result);
    if (error) {
      (*done)(Error{error->message});
      return;
    }
    // The body has to return JSON text itself. A returned object or number, or no return at all
    // (undefined), ends here as an error. Only the type is tested: the text is passed on without
    // being parsed.
    if (!value || jsc_value_is_string(value.get()) == FALSE) {
      (*done)(Error{"the script's result is not JSON"});
      return;
    }
    (*done)(text_of_string(value.get()));
  });
}

Rect rect_of(const GdkRectangle& area) {
  return {static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
          static_cast<double>(area.height)};
}

// The end of clearing a web view's stored data.
void data_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  // Owns the callback that clear_browsing_data allocated, and frees it once the outcome has been
  // reported.
  const std::unique_ptr<OpenFinished> done{static_cast<OpenFinished*>(data)};
  guarded([&] {
    GError* error = nullptr;
    if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 &error) == FALSE) {
      // The text is copied before the error is cleared, because the clearing frees the message it
      // points to.
      const std::string message = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      (*done)(Error{"the browsing data was not cleared: " + message});
      return;
    }
    (*done)(Done{});
  });
}

// Maps a null monitor to an empty result, so callers can pass on what GDK returns without a check
// of their own; a display may have no primary monitor, for example.
std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // GDK keeps ownership of the name and may have none; the string built below is a copy that
  // outlives the monitor.
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model != nullptr ? std::optional<std::string>{model} : std::nullopt,
                 rect_of(geometry), rect_of(work_area),
                 static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

// Adapts one GTK window and its web view to the core's interface. It holds both as plain pointers
// without a reference, so it must not be used after they are destroyed. Window geometry is passed
// through in GTK's logical pixels, while the web view's bounds are converted to and from physical
// ones. What depends on the GdkWindow is missing until the window is realized, so the methods that
// need it either fall back or do nothing.
class GtkNativeWindow final : public NativeWindow {
 public:
  // Only records the two flags; it does not apply them to the window. They have to match what the
  // window offers at this point, since set_switch later sends both again.
  GtkNativeWindow(GtkWindow* window, WebKitWebView* webview, const WindowConfig& config)
      : window_(window),
        webview_(webview),
        maximizable_(config.maximizable),
        minimizable_(config.minimizable) {}

  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* webview() const { return webview_; }

  // GTK returns null for a window that was never given a title; that becomes an empty string, as a
  // null pointer must not reach std::string.
  [[nodiscard]] std::string title() const override {
    const char* title = gtk_window_get_title(window_);
    return title != nullptr ? title : "";
  }
  void set_title(const std::string& title) override {
    gtk_window_set_title(window_, title.c_str());
  }
  [[nodiscard]] double scale_factor() const override {
    return gtk_widget_get_scale_factor(widget());
  }

  // The client area on the screen, without the window manager's frame. The origin comes from the
  // GdkWindow once there is one; before that, GTK's own idea of the window's position stands in.
  [[nodiscard]] Rect inner_rect() const override {
    int x = 0;
    int y = 0;
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget())) {
      gdk_window_get_origin(gdk_window, &x, &y);
    } else {
      gtk_window_get_position(window_, &x, &y);
    }
    int width = gtk_widget_get_allocated_width(widget());
    int height = gtk_widget_get_allocated_height(widget());
    // A window that is not realized has no meaningful allocation yet, so the size GTK would open
    // it with replaces the two values read above.
    if (gtk_widget_get_realized(widget()) == FALSE) {
      gtk_window_get_size(window_, &width, &height);
    }
    return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
            static_cast<double>(height)};
  }

  [[nodiscard]] Rect outer_rect() const override { return rect_of(frame()); }

  [[nodiscard]] WindowStates states() const override {
    // Read once, so that the three flags taken from it agree with each other. Before the window is
    // realized the set is empty and all three are false; the other fields come from GTK's own
    // properties.
    const GdkWindowState state = gdk_state();
    return {
        .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
        .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
        .maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
        .focused = gtk_window_is_active(window_) != FALSE,
        .decorated = gtk_window_get_decorated(window_) != FALSE,
        .resizable = gtk_window_get_resizable(window_) != FALSE,
        .closable = gtk_window_get_deletable(window_) != FALSE,
        .visible = gtk_widget_is_visible(widget()) != FALSE,
        .enabled = gtk_widget_get_sensitive(widget()) != FALSE,
    };
  }

  // Dark when either sign is present: the application's preference, which set_theme writes, or a
  // theme name that ends in "-dark". With the preference off, "Adwaita-dark" gives "dark" and
  // "Adwaita" gives "light".
  [[nodiscard]] std::string theme() const override {
    GtkSettings* settings = gtk_widget_get_settings(widget());
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    // g_object_get returns a copy of the string that the caller must free. The owner lives to the
    // end of the method, so the view of the name below stays valid.
    const GCharPtr owned{theme_name};
    const bool dark_theme =
        theme_name != nullptr && std::string_view{theme_name}.ends_with("-dark");
    return prefer_dark != FALSE || dark_theme ? "dark" : "light";
  }

  void act(WindowAction action) override {
    switch (action) {
      // Acts like the window's close button: GTK sends a delete event, and a handler of it can
      // still keep the window open.
      case WindowAction::Close:
        gtk_window_close(window_);
        break;
      // Takes the window down without a delete event, so no handler can refuse. The pointers held
      // here do not keep it alive.
      case WindowAction::Destroy:
        gtk_widget_destroy(widget());
        break;
      // Shows the children too, so a web view hidden through webview_act comes back with the
      // window; set_visible changes the window's own visibility alone.
      case WindowAction::Show:
        gtk_widget_show_all(widget());
        break;
      case WindowAction::Hide:
        gtk_widget_hide(widget());
        break;
      case WindowAction::Minimize:
        gtk_window_iconify(window_);
        break;
      case WindowAction::Unminimize:
        gtk_window_deiconify(window_);
        break;
      case WindowAction::Maximize:
        gtk_window_maximize(window_);
        break;
      case WindowAction::Unmaximize:
        gtk_window_unmaximize(window_);
        break;
      // Decides by the state GDK last reported, not by the last request made. A window that is not
      // realized reports no state and is therefore maximized.
      case WindowAction::ToggleMaximize:
        if ((gdk_state() & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
          gtk_window_unmaximize(window_);
        } else {
          gtk_window_maximize(window_);
        }
        break;
      case WindowAction::Focus:
        gtk_window_present(window_);
        break;
      case WindowAction::Center:
        center();
        break;
    }
  }

  // Several of these are requests or hints to the window manager, which may handle them later or
  // ignore them; states() shows what GDK and GTK report afterwards.
  void set_switch(WindowSwitch which, bool on) override {
    const gboolean value = on ? TRUE : FALSE;
    switch (which) {
      case WindowSwitch::Resizable:
        gtk_window_set_resizable(window_, value);
        break;
      case WindowSwitch::Decorated:
        gtk_window_set_decorated(window_, value);
        break;
      case WindowSwitch::Closable:
        gtk_window_set_deletable(window_, value);
        break;
      case WindowSwitch::Enabled:
        gtk_widget_set_sensitive(widget(), value);
        break;
      case WindowSwitch::SkipTaskbar:
        gtk_window_set_skip_taskbar_hint(window_, value);
        break;
      case WindowSwitch::AlwaysOnTop:
        gtk_window_set_keep_above(window_, value);
        break;
      case WindowSwitch::Fullscreen:
        if (on) {
          gtk_window_fullscreen(window_);
        } else {
          gtk_window_unfullscreen(window_);
        }
        break;
      case WindowSwitch::AlwaysOnBottom:
        gtk_window_set_keep_below(window_, value);
        break;
      // The two functions are offered together, so the stored value of the other one goes along
      // unchanged. With both on, switching this one off sends false for maximizing and still true
      // for minimizing.
      case WindowSwitch::Maximizable:
        maximizable_ = on;
        offer_window_functions(window_, maximizable_, minimizable_);
        break;
      case WindowSwitch::Minimizable:
        minimizable_ = on;
        offer_window_functions(window_, maximizable_, minimizable_);
        break;
      // Both hints are needed: the first covers focus given to the window at any time, the second
      // the focus it would get on being shown.
      case WindowSwitch::Focusable:
        gtk_window_set_accept_focus(window_, value);
        gtk_window_set_focus_on_map(window_, value);
        break;
      case WindowSwitch::VisibleOnAllWorkspaces:
        if (on) {
          gtk_window_stick(window_);
        } else {
          gtk_window_unstick(window_);
        }
        break;
      // The shape belongs to the GdkWindow, so this works on a realized window only.
      case WindowSwitch::IgnoreCursorEvents:
        // An empty input shape lets every pointer event through to what is below.
        if (GdkWindow* gdk_window = gtk_widget_get_window(widget())) {
          if (on) {
            // GDK does not take over the region, so it is destroyed right after the call.
            cairo_region_t* nothing = cairo_region_create();
            gdk_window_input_shape_combine_region(gdk_window, nothing, 0, 0);
            cairo_region_destroy(nothing);
          } else {
            // Null differs from an empty region: it removes the shape, and the whole window
            // receives pointer events again.
            gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
          }
        }
        break;
      case WindowSwitch::ContentProtected:
      case WindowSwitch::CursorGrab:
        break;  // listed in gtk.command_support.hpp
    }
  }

  void set_visible(bool visible) override {
    gtk_widget_set_visible(widget(), visible ? TRUE : FALSE);
  }
  // The size is that of the client area without the window manager's frame. GTK accepts only
  // values above zero.
  void resize(int width, int height) override { gtk_window_resize(window_, width, height); }
  // With GTK's default gravity the position is that of the frame's top left corner, so it
  // corresponds to outer_rect and not to inner_rect.
  void move(int x, int y) override { gtk_window_move(window_, x, y); }

  // Hands the drag over to the window manager, which follows the pointer until the button is
  // released. It needs the button still down, so held_pointer is asked first and its error is
  // returned as the result.
  Status start_dragging() override {
    auto pointer = held_pointer();
    if (!pointer) return pointer.error();
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, pointer->first, pointer->second,
                               GDK_CURRENT_TIME);
    return Done{};
  }

  Status start_resize_dragging(ResizeEdge edge) override {
    // Indexed by the numeric value of ResizeEdge, so the entries must stay in the order of that
    // enumeration. A value beyond the table makes at() throw before any drag starts.
    static constexpr std::array kEdges = {
        GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,
        GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
        GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST,
    };
    auto pointer = held_pointer();
    if (!pointer) return pointer.error();
    gtk_window_begin_resize_drag(window_, kEdges.at(static_cast<std::size_t>(edge)),
                                 GDK_BUTTON_PRIMARY, pointer->first, pointer->second,
                                 GDK_CURRENT_TIME);
    return Done{};
  }
  void set_size_limits(const SizeLimits& limits) override { apply_size_limits(window_, limits); }
  void set_icon(const Icon* icon) override {
    // A null icon, or one without pixels, clears the window's own icon. The temporary pixbuf lives
    // until the call has returned, by which time GTK holds its own reference.
    gtk_window_set_icon(
        window_, icon != nullptr && !icon->rgba.empty() ? pixbuf_of_image(*icon).get() : nullptr);
  }
  // X11 has one urgency hint; the window manager clears it when the window is focused.
  void request_attention(std::optional<Attention> attention) override {
    // Each kind of attention sets the same hint, and an empty value withdraws it.
    gtk_window_set_urgency_hint(window_, attention ? TRUE : FALSE);
  }
  // The position counts from the client area's top left corner, while GDK moves the pointer in
  // screen coordinates, so the inner origin is added before rounding. With the origin at (100,
  // 50), the position (10.4, 20.6) gives 110.4 and 70.6, which become (110, 71).
  void set_cursor_position(double x, double y) override {
    GdkSeat* seat = gdk_display_get_default_seat(display());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    const Rect inner = inner_rect();
    gdk_device_warp(pointer, gtk_widget_get_screen(widget()),
                    static_cast<int>(std::lround(inner.x + x)),
                    static_cast<int>(std::lround(inner.y + y)));
  }
  // GTK 3's dark variant belongs to the whole application.
  void set_theme(std::optional<Theme> theme) override {
    // Light and an empty theme have the same effect: the preference is turned off.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 theme == Theme::Dark ? TRUE : FALSE, nullptr);
  }
  // The web view fills the window: its colour is the window's.
  void set_background_color(const std::optional<Color>& color) override {
    // Without a colour the view goes back to opaque white.
    const Color shown = color.value_or(Color{255, 255, 255, 255});
    // GDK wants each channel from 0 to 1, so 255 becomes 1.0 and 128 about 0.502. The divisor must
    // be a floating-point number: an integer division would turn every value below 255 into 0.
    const GdkRGBA rgba{shown.red / 255.0, shown.green / 255.0, shown.blue / 255.0,
                       shown.alpha / 255.0};
    webkit_web_view_set_background_color(webview_, &rgba);
  }

  // The monitor is found through the GdkWindow, so a window that is not realized has none.
  [[nodiscard]] std::optional<Monitor> current_monitor() const override {
    GdkWindow* gdk_window = gtk_widget_get_window(widget());
    return gdk_window != nullptr
               ? monitor_of(gdk_display_get_monitor_at_window(display(), gdk_window))
               : std::nullopt;
  }
  [[nodiscard]] std::optional<Monitor> primary_monitor() const override {
    return monitor_of(gdk_display_get_primary_monitor(display()));
  }
  // The display is asked for the count on each pass, and an index without a monitor is skipped, so
  // the result can be shorter than the count.
  [[nodiscard]] std::vector<Monitor> monitors() const override {
    std::vector<Monitor> all;
    for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i) {
      if (auto monitor = monitor_of(gdk_display_get_monitor(display(), i))) {
        all.push_back(std::move(*monitor));
      }
    }
    return all;
  }
  // Screen coordinates in logical pixels, not relative to the window. Without a seat or a pointer
  // the result is (0, 0), which looks the same as a pointer in that corner.
  [[nodiscard]] std::pair<double, double> cursor_position() const override {
    GdkSeat* seat = gdk_display_get_default_seat(display());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0;
    int y = 0;
    if (pointer != nullptr) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    return {x, y};
  }

  // GTK allocates in logical pixels; the factor turns all four values into physical ones. At scale
  // 2, an allocation of 800 by 570 at (0, 30) is reported as 1600 by 1140 at (0, 60).
  [[nodiscard]] Rect webview_bounds() const override {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(webview_), &area);
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(webview_));
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
  }
  [[nodiscard]] bool devtools_enabled() const override {
    return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webview_)) !=
           FALSE;
  }
  // The inspector has a web view of its own only while it is open, so a non-null one means that it
  // has to be closed.
  void toggle_devtools() override {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
  }
  // A factor of 1.0 is the normal size.
  void set_zoom(double factor) override { webkit_web_view_set_zoom_level(webview_, factor); }
  void webview_act(WebviewAction action) override {
    switch (action) {
      case WebviewAction::Focus:
        gtk_widget_grab_focus(GTK_WIDGET(webview_));
        break;
      case WebviewAction::Show:
        gtk_widget_show(GTK_WIDGET(webview_));
        break;
      case WebviewAction::Hide:
        gtk_widget_hide(GTK_WIDGET(webview_));
        break;
    }
  }

  // Placed by margins and a size of its own at the start of the window's box; without bounds
  // it fills the box again.
  void set_webview_bounds(const std::optional<Rect>& bounds) override {
    GtkWidget* view = GTK_WIDGET(webview_);
    const double scale = gtk_widget_get_scale_factor(view);
    // Callers give physical pixels and GTK's layout takes whole logical ones. Halves round away
    // from zero: at scale 2, 101 becomes 50.5 and then 51.
    const auto logical = [scale](double physical) {
      return static_cast<int>(std::lround(physical / scale));
    };
    // The alignment has to change along with the size: with fill, the box would stretch the view
    // over its whole space and the requested size would be no more than a minimum. A request of -1
    // returns the view to its natural size.
    gtk_widget_set_halign(view, bounds ? GTK_ALIGN_START : GTK_ALIGN_FILL);
    gtk_widget_set_valign(view, bounds ? GTK_ALIGN_START : GTK_ALIGN_FILL);
    gtk_widget_set_margin_start(view, bounds ? logical(bounds->x) : 0);
    gtk_widget_set_margin_top(view, bounds ? logical(bounds->y) : 0);
    gtk_widget_set_size_request(view, bounds ? logical(bounds->width) : -1,
                                bounds ? logical(bounds->height) : -1);
  }
  void clear_browsing_data(OpenFinished done) override {
    WebKitWebsiteDataManager* data =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(webview_));
    // All types of data are cleared, and the time span of 0 means regardless of age. The data
    // manager belongs to the web context, so other web views of that context lose their data as
    // well. The callback moves to the heap because the C API carries one pointer only;
    // data_cleared takes it back.
    webkit_website_data_manager_clear(
        data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, data_cleared,
        new OpenFinished(std::move(done)));  // NOLINT(cppcoreguidelines-owning-memory)
  }

  void deliver_to_page(const std::string& frame, const std::string& delivery,
                       DeliveryFinished done) override {
    deliver_events(webview_, frame, delivery, std::move(done));
  }

  // Runs `body` as the body of an asynchronous function whose parameter `args` arrives as JSON
  // text. With args_json {"a":1} and the body "return JSON.stringify(args.a);", the prologue first
  // parses the text and `done` then gets "1". The arguments travel as a value and are not spliced
  // into the script, so they need no quoting. Text that is not JSON makes the prologue throw, and
  // `done` gets the error.
  void run_script(const std::string& body, const std::string& args_json,
                  ScriptFinished done) override {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The new string is a floating reference that the dictionary takes over, so it is not released
    // here.
    g_variant_dict_insert_value(&arguments, "args", g_variant_new_string(args_json.c_str()));
    const std::string function = std::string{kScriptPrologue} + body;
    // The page's own world; the floating dictionary is sunk by the call.
    webkit_web_view_call_async_javascript_function(
        webview_, function.c_str(), static_cast<gssize>(function.size()),
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, script_finished,
        new ScriptFinished(std::move(done)));  // NOLINT(cppcoreguidelines-owning-memory)
  }

 private:
  [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(window_); }
  [[nodiscard]] GdkDisplay* display() const { return gtk_widget_get_display(widget()); }

  // The press that started a drag is over by the time its call arrives; the pointer's state
  // says whether the button is still held, and from where on screen the drag starts.
  [[nodiscard]] Result<std::pair<int, int>> held_pointer() const {
    // Yields the pointer's position on the screen while the primary button is down, and an error
    // otherwise. A window that is not realized counts as having no pointer.
    GdkWindow* gdk_window = gtk_widget_get_window(widget());
    GdkSeat* seat = gdk_display_get_default_seat(display());
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (gdk_window == nullptr || pointer == nullptr) {
      return Error{"the window has no pointer to move it with"};
    }
    // No button held: the empty set of GDK's flags, which its enumeration leaves unnamed.
    GdkModifierType buttons{};  // NOLINT(bugprone-invalid-enum-default-initialization)
    // Only the button mask is wanted here. This call would give a position relative to the window,
    // while GTK's drag functions take screen coordinates, so the position is asked for separately
    // below.
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) {
      return Error{"the primary button is not held"};
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return std::pair{x, y};
  }

  [[nodiscard]] GdkWindowState gdk_state() const {
    GdkWindow* gdk_window = gtk_widget_get_window(widget());
    // No state at all before the window is realised: the empty set of GDK's flags, which its
    // enumeration leaves unnamed.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    return gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  }

  // The frame's rectangle (the client area where there is no frame).
  [[nodiscard]] GdkRectangle frame() const {
    GdkRectangle frame{};
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget())) {
      // The extents include the window manager's decorations and are in screen coordinates. The
      // fallback below cannot know the decorations yet, so its size is that of the client area.
      gdk_window_get_frame_extents(gdk_window, &frame);
    } else {
      gtk_window_get_position(window_, &frame.x, &frame.y);
      gtk_window_get_size(window_, &frame.width, &frame.height);
    }
    return frame;
  }

  void center() {
    GdkWindow* gdk_window = gtk_widget_get_window(widget());
    // A realized window is centred on the monitor it is on; before that the primary monitor is
    // used. If there is none, the window stays where it is.
    GdkMonitor* monitor = gdk_window != nullptr
                              ? gdk_display_get_monitor_at_window(display(), gdk_window)
                              : gdk_display_get_primary_monitor(display());
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // The frame's size is used so that the decorations count. In a work area of 1920 by 1053 at
    // (0, 27), a frame of 800 by 600 goes to x = 1120 / 2 = 560 and y = 27 + 453 / 2 = 253, with
    // the half dropped. A frame larger than the work area gets a negative offset and sticks out on
    // both sides.
    const GdkRectangle outer = frame();
    gtk_window_move(window_, area.x + ((area.width - outer.width) / 2),
                    area.y + ((area.height - outer.height) / 2));
  }

  // This override and the ones after it are private here, so they are called through NativeWindow
  // and not through this class.
  void set_menu(const std::shared_ptr<const MenuItem>& menu, MenuActivated activated) override {
    show_menu_bar(window_, menu, std::move(activated));
  }
  // The position is in logical pixels from the web view's top left corner; without one the menu
  // opens at the pointer. It fails while the web view is not shown.
  Status popup_menu(const std::shared_ptr<const MenuItem>& menu,
                    std::optional<std::pair<double, double>> at, MenuActivated activated) override {
    return popup_menu_in(webview_, menu, at, std::move(activated));
  }
  void run_editing_command(EditingCommand command) override { run_editing(webview_, command); }
  void show_about(const std::string& name, const std::string& text) override {
    show_about_box(window_, name, text);
  }

  GtkWindow* window_;       // owned by GTK's toplevel list
  WebKitWebView* webview_;  // in the box that `window_` holds
  // Last values set for the two window functions, starting from the configuration. They are kept
  // because a change to one has to send the other again.
  bool maximizable_;
  bool minimizable_;
};

}  // namespace

// Takes ownership of neither argument. The cast in open_window relies on each window that the
// application holds being of the class created here; a second implementation of NativeWindow would
// make that cast invalid.
std::unique_ptr<NativeWindow> make_native_window(GtkWindow* window, WebKitWebView* webview,
                                                 const WindowConfig& config) {
  return std::make_unique<GtkNativeWindow>(window, webview, config);
}

namespace {

// The open window `label` of the application, or null. Every window the application holds on
// this platform was made by make_native_window, so the cast cannot go wrong.
const GtkNativeWindow* open_window(const Application& app, std::string_view label) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast)
  return static_cast<const GtkNativeWindow*>(app.window(label));
}

}  // namespace

// Null when no window has this label. The pointer is borrowed and must not be released by the
// caller.
GtkWindow* gtk_window_of(const Application& app, std::string_view label) {
  const auto* window = open_window(app, label);
  return window == nullptr ? nullptr : window->gtk_window();
}

// Follows the same rules as gtk_window_of: null for an unknown label, otherwise a borrowed
// pointer.
WebKitWebView* webview_of(const Application& app, std::string_view label) {
  const auto* window = open_window(app, label);
  return window == nullptr ? nullptr : window->webview();
}

}  // namespace dremin::gtk
