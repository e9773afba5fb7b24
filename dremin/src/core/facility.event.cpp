// The "event" facility: pages listen to named events and emit them to each other. Delivery
// into a page passes the event as JSON data to a fixed function body, never as script text.
#include <algorithm>

#include "core/facility.hpp"

namespace dremin {
namespace {

using nlohmann::json;

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string webview;                // where the handler lives
  std::string frame;                  // the document in that web view that listens
  std::optional<std::string> target;  // only events sent to this label (or to everyone)
  std::uint64_t handler;              // the page callback's id
};

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The listeners of every page. A page that starts loading another document takes its
// listeners with it.
class EventBus {
 public:
  explicit EventBus(Application& app) : app_(app) {}

  std::uint64_t listen(Listener listener) {
    listener.id = next_++;
    listeners_.push_back(std::move(listener));
    return listeners_.back().id;
  }

  bool unlisten(std::string_view event, std::uint64_t id) {
    return std::erase_if(listeners_,
                         [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
  }

  // Delivers to every listener of `event`, or, with `to`, to the listeners in the web view
  // `to` and those that listen for events sent to `to`.
  void emit(const std::string& event, const json& payload, const std::optional<std::string>& to) {
    for (const Listener& listener : listeners_) {
      if (listener.event != event) {
        continue;
      }
      if (to && listener.webview != *to && listener.target != *to) {
        continue;
      }
      deliver(listener, json{{"event", event}, {"id", listener.id}, {"payload", payload}});
    }
  }

  void forget_webview(const std::string& label) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == label; });
  }

 private:
  void deliver(const Listener& listener, const json& message) const {
    NativeWindow* window = app_.window(listener.webview);
    if (window == nullptr) {
      return;
    }
    window->deliver_to_page(listener.frame, listener.handler,
                            message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  Application& app_;
  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

Result<std::string> event_arg(const FacilityCall& call) {
  auto event = call.string_arg("event");
  if (!event) return event.error();
  if (!valid_event_name(*event)) {
    return call.invalid("event",
                        "event names may only hold letters, digits, \"-\", \"/\", \":\" and \"_\"");
  }
  return event;
}

Result<std::uint64_t> id_arg(const FacilityCall& call, std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  if (!value->is_number_unsigned()) {
    return call.invalid(key, "expected a non-negative integer id");
  }
  return value->get<std::uint64_t>();
}

// `target` is absent, null, a label, or {"label": ...}.
Result<std::optional<std::string>> target_arg(const FacilityCall& call, bool required) {
  auto target = call.optional_arg("target");
  if (!target) return target.error();
  if (!target->has_value()) {
    if (required) return call.invalid("target", "expected a label");
    return std::optional<std::string>{};
  }
  const json& value = **target;
  if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
  if (value.is_object() && value.contains("label") && value["label"].is_string()) {
    return std::optional<std::string>{value["label"].get<std::string>()};
  }
  return call.invalid("target", "expected a label or an object with `label`");
}

}  // namespace

std::unique_ptr<Facility> make_event_facility(Application& app) {
  auto bus = std::make_shared<EventBus>(app);
  app.on_page_load_started([bus](const std::string& label) { bus->forget_webview(label); });
  CommandMap commands{
      {"listen",
       [bus](const FacilityCall& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto target = target_arg(call, false);
         if (!target) return target.error();
         auto handler = id_arg(call, "handler");
         if (!handler) return handler.error();
         return json(bus->listen(Listener{0, *event, call.request.webview_label, call.request.frame,
                                          *target, *handler}));
       }},
      {"unlisten",
       [bus](const FacilityCall& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto id = id_arg(call, "eventId");
         if (!id) return id.error();
         bus->unlisten(*event, *id);  // unlistening twice is harmless
         return json();
       }},
      {"emit",
       [bus](const FacilityCall& call) -> CommandResult {
         auto event = event_arg(call);
         if (!event) return event.error();
         auto payload = call.optional_arg("payload");
         if (!payload) return payload.error();
         bus->emit(*event, payload->value_or(json()), std::nullopt);
         return json();
       }},
      {"emit_to",
       [bus](const FacilityCall& call) -> CommandResult {
         auto target = target_arg(call, true);
         if (!target) return target.error();
         auto event = event_arg(call);
         if (!event) return event.error();
         auto payload = call.optional_arg("payload");
         if (!payload) return payload.error();
         bus->emit(*event, payload->value_or(json()), *target);
         return json();
       }},
  };
  return std::make_unique<CommandTable>(app, "event", std::move(commands));
}

}  // namespace dremin
