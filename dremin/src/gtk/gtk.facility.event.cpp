// The "event" facility: pages listen to named events and emit them to each other. Delivery
// into a page passes the event as JSON data to a fixed function body, never as script text.
#include <algorithm>

#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

using nlohmann::json;

// Runs in the page with the arguments `handler` (a number) and `message` (JSON text).
constexpr const char* kDeliver =
    "const callbacks = window.__DREMIN_CALLBACKS__;\n"
    "if (callbacks) { callbacks.run(handler, JSON.parse(message)); }\n";

// One subscription. `webview` decides where the callback runs and when the entry is dropped on a
// reload, while `target` only widens which addressed events reach it.
struct Listener {
  std::uint64_t id;
  std::string event;
  std::string webview;                // where the handler lives
  std::optional<std::string> target;  // only events sent to this label (or to everyone)
  std::uint64_t handler;              // the page callback's id
};

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The state shared by the four commands of the facility: subscriptions in the order they were
// made, and the next id to hand out. Names are not checked here; the commands do that through
// `event_arg` before they call in.
class EventBus {
 public:
  // Replaces whatever id the caller put in and returns the new one, which the page needs to
  // unlisten. The reload watch is set up first, while `listener.webview` is still readable; the
  // move below empties the listener. Duplicates are kept, so a page that listens twice is called
  // twice.
  std::uint64_t listen(GtkApp& app, Listener listener) {
    listener.id = next_++;
    watch_reloads(app, listener.webview);
    listeners_.push_back(std::move(listener));
    return listeners_.back().id;
  }

  // Both the name and the id must match. Ids are unique within the bus, so at most one entry goes;
  // false means there was none.
  bool unlisten(std::string_view event, std::uint64_t id) {
    return std::erase_if(listeners_,
                         [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
  }

  // Delivers to every listener of `event`, or, with `to`, to the listeners in the web view
  // `to` and those that listen for events sent to `to`.
  void emit(GtkApp& app, const std::string& event, const json& payload,
            const std::optional<std::string>& to) {
    for (const Listener& listener : listeners_) {
      if (listener.event != event) {
        continue;
      }
      // An unset `target` compares unequal to any label, so such a listener gets an addressed
      // event only through its own web view. For example, a listener in "main" with target "side"
      // hears events sent to "main" or "side", but not to "log".
      if (to && listener.webview != *to && listener.target != *to) {
        continue;
      }
      deliver(app, listener, json{{"event", event}, {"id", listener.id}, {"payload", payload}});
    }
  }

  // Matches where the handler lives, not its target: when "main" reloads, a listener in "side"
  // that targets "main" stays.
  void forget_webview(const std::string& label) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == label; });
  }

 private:
  // The window is looked up by label on each delivery, so no pointer to a closed window is kept; a
  // listener whose window is gone is skipped.
  static void deliver(GtkApp& app, const Listener& listener, const json& message) {
    WindowState* window = app.window(listener.webview);
    if (window == nullptr) {
      return;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The page's numbers are doubles, which hold integer ids exactly up to 2^53
    // (9007199254740992).
    g_variant_dict_insert_value(&arguments, "handler",
                                g_variant_new_double(static_cast<double>(listener.handler)));
    // With the default handler `dump` throws on invalid UTF-8; `replace` puts U+FFFD there
    // instead, and GVariant strings must be valid UTF-8. A NUL inside a string is escaped in the
    // JSON, so `c_str()` does not cut the message short.
    const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(window->webview, kDeliver, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }

  // What the load handler needs to find its listeners. `bus` is not owned, so the bus must outlive
  // the web views it watches.
  struct ReloadWatch {
    EventBus* bus;
    std::string label;
  };

  // A page that navigates away takes its handlers with it.
  void watch_reloads(GtkApp& app, const std::string& label) {
    WindowState* window = app.window(label);
    // The object data doubles as a marker, so a web view that listens many times gets one handler.
    // It sits on the web view and not on the label, so a later window with the same label gets its
    // own watch.
    if (window == nullptr ||
        g_object_get_data(G_OBJECT(window->webview), "dremin-event-watch") != nullptr) {
      return;
    }
    auto* watch = new ReloadWatch{
        this, label};  // NOLINT(cppcoreguidelines-owning-memory): freed with the web view
    g_object_set_data_full(G_OBJECT(window->webview), "dremin-event-watch", watch,
                           [](gpointer data) { delete static_cast<ReloadWatch*>(data); });
    connect(
        window->webview, "load-changed",
        +[](WebKitWebView* /*webview*/, WebKitLoadEvent load_event, gpointer data) {
          guarded([&] {
            // The start of the load is the right moment: the new page has not run yet, so only the
            // old page's listeners are dropped. Clearing at a later stage could remove those the
            // new page has just added.
            if (load_event == WEBKIT_LOAD_STARTED) {
              auto* watch = static_cast<ReloadWatch*>(data);
              watch->bus->forget_webview(watch->label);
            }
          });
        },
        watch);
  }

  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

Result<std::string> event_arg(const Call& call) {
  auto event = call.string_arg("event");
  if (!event) return event.error();
  if (!valid_event_name(*event)) {
    return call.invalid("event",
                        "event names may only hold letters, digits, \"-\", \"/\", \":\" and \"_\"");
  }
  return event;
}

// Accepts only what the JSON parser reads as an unsigned integer: 7 passes, while -1, 7.0 and "7"
// are refused.
Result<std::uint64_t> id_arg(const Call& call, std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  if (!value->is_number_unsigned()) {
    return call.invalid(key, "expected a non-negative integer id");
  }
  return value->get<std::uint64_t>();
}

// `target` is absent, null, a label, or {"label": ...}.
Result<std::optional<std::string>> target_arg(const Call& call, bool required) {
  auto target = call.optional_arg("target");
  if (!target) return target.error();
  if (!target->has_value()) {
    if (required) return call.invalid("target", "expected a label");
    return std::optional<std::string>{};
  }
  const json& value = **target;
  if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
  // Other members of the object are ignored, so a larger object that carries a string `label`
  // works as well.
  if (value.is_object() && value.contains("label") && value["label"].is_string()) {
    return std::optional<std::string>{value["label"].get<std::string>()};
  }
  return call.invalid("target", "expected a label or an object with `label`");
}

}  // namespace

std::unique_ptr<Plugin> make_event_facility() {
  // Each command holds a share of the bus, so it lives as long as the command table does.
  auto bus = std::make_shared<EventBus>();
  std::map<std::string, Command, std::less<>> commands{
      {"listen",
       [bus](const Call& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto target = target_arg(call, false);
         if (!target) return target.error();
         auto handler = id_arg(call, "handler");
         if (!handler) return handler.error();
         // The 0 is replaced in `listen`. The web view label comes from the request and not from
         // an argument, so a page can register callbacks only in itself.
         return json(bus->listen(
             call.app, Listener{0, *event, call.request.webview_label, *target, *handler}));
       }},
      {"unlisten",
       [bus](const Call& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto id = id_arg(call, "eventId");
         if (!id) return id.error();
         bus->unlisten(*event, *id);  // unlistening twice is harmless
         return json();
       }},
      {"emit",
       [bus](const Call& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto payload = call.optional_arg("payload");
         if (!payload) return payload.error();
         // A missing payload arrives as JSON null. Without a label the event goes to every
         // listener of that name, including those of the page that sent it.
         bus->emit(call.app, *event, payload->value_or(json()), std::nullopt);
         return json();
       }},
      {"emit_to",
       [bus](const Call& call) -> CommandResult {
         auto target = target_arg(call, true);
         if (!target) return target.error();
         auto event = event_arg(call);
         if (!event) return event.error();
         auto payload = call.optional_arg("payload");
         if (!payload) return payload.error();
         // `target_arg` was told that the target is required, so `*target` holds a label here; an
         // empty one would make this a broadcast.
         bus->emit(call.app, *event, payload->value_or(json()), *target);
         return json();
       }},
  };
  return std::make_unique<CommandTable>("event", "core:event", std::move(commands));
}

}  // namespace dremin::gtk
