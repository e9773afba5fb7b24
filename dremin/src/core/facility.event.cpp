// The "event" facility: pages listen to named events and emit them to each other. Delivery
// into a page passes the event as JSON data to a fixed function body, never as script text.
#include <algorithm>

#include "core/application.hpp"
#include "core/event_bus.hpp"
#include "core/facility.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Lets pages register, remove and fire named events on the application's event bus. Each handler
// reads and checks all its arguments before it touches the bus, so a rejected call changes nothing
// there. A listener is recorded with the calling web view's label and frame, and the bus is told
// to forget a web view when a new page starts loading in it. Broadcast and targeted emits share
// one bus call and differ in whether a target is passed.
Result<std::string> event_arg(const FacilityCall& call) {
  auto event = call.string_arg("event");
  if (!event) return event.error();
  if (!valid_event_name(*event)) {
    return call.invalid("event",
                        R"(event names may only hold letters, digits, "-", "/", ":" and "_")");
  }
  return event;
}

// The event a page emits: never one of the shell's own.
Result<std::string> emitted_event_arg(const FacilityCall& call) {
  auto event = event_arg(call);
  if (event && is_shell_event(*event)) {
    return call.invalid("event", "events named \"" + std::string{kShellEventPrefix} +
                                     "...\" come from the shell only");
  }
  return event;
}

Result<std::uint64_t> id_arg(const FacilityCall& call, std::string_view key) {
  auto value = call.arg(key);
  if (!value) return value.error();
  // The JSON parser stores non-negative integers as unsigned, so 0 and 7 pass while -1 and 7.0 are
  // refused.
  if (!value->is_number_unsigned()) {
    return call.invalid(key, "expected a non-negative integer id");
  }
  return value->get<std::uint64_t>();
}

// `target` is absent, null, a label, or {"label": ...}.
Result<std::optional<std::string>> target_arg(const FacilityCall& call, bool required) {
  auto target = call.optional_arg("target");
  if (!target) return target.error();
  const std::optional<json>& given = *target;
  if (!given) {
    // `required` separates the callers: for emit_to a missing target is an error, for listen it
    // means no particular target.
    if (required) return call.invalid("target", "expected a label");
    return std::optional<std::string>{};
  }
  const json& value = *given;
  if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
  // contains() has to come before the subscript, since reading a missing key of a const object is
  // undefined. Other members are ignored: {"kind": "x", "label": "main"} gives "main".
  if (value.is_object() && value.contains("label") && value["label"].is_string()) {
    return std::optional<std::string>{value["label"].get<std::string>()};
  }
  return call.invalid("target", "expected a label or an object with `label`");
}

// Unlistening twice, or a listener of another document, is harmless and says nothing.
// {all: true} takes every listener of the calling document away: its forwarder says so when
// the document goes.
CommandResult unlisten(EventBus& bus, const FacilityCall& call) {
  auto all = call.optional_arg("all");
  if (!all) return all.error();
  if (*all && **all == json(true)) {
    bus.forget_document(call.request.webview_label(), call.request.frame);
    return json();
  }
  auto event = event_arg(call);
  if (!event) return event.error();
  auto id = id_arg(call, "eventId");
  if (!id) return id.error();
  bus.unlisten(*event, *id, call.request.webview_label(), call.request.frame);
  return json();
}

}  // namespace

std::unique_ptr<Facility> make_event_facility(Application& app) {
  EventBus* bus = &app.events();  // the application's, which lives until the process ends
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
         const auto id = bus->listen(Listener{0, *event, call.request.webview_label(),
                                              call.request.frame, *target, *handler});
         if (!id) {
           return Error{"a document may hold at most " +
                        std::to_string(EventBus::kListenersPerDocument) +
                        " event listeners; unlisten some first"};
         }
         return json(*id);
       }},
      {"unlisten", [bus](const FacilityCall& call) { return unlisten(*bus, call); }},
      {"emit",
       [bus](const FacilityCall& call) -> CommandResult {
         auto event = emitted_event_arg(call);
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
         auto event = emitted_event_arg(call);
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
