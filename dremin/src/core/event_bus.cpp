#include "core/event_bus.hpp"

#include <algorithm>
#include <utility>

#include "core/application.hpp"

namespace dremin {

using nlohmann::json;

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::optional<std::uint64_t> EventBus::listen(Listener listener) {
  const auto held = std::ranges::count_if(listeners_, [&](const Listener& l) {
    return l.webview == listener.webview && l.frame == listener.frame;
  });
  if (std::cmp_greater_equal(held, kListenersPerDocument)) {
    return std::nullopt;
  }
  listener.id = next_++;
  listeners_.push_back(std::move(listener));
  return listeners_.back().id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id, std::string_view webview,
                        std::string_view frame) {
  return std::erase_if(listeners_, [&](const Listener& l) {
           return l.id == id && l.event == event && l.webview == webview && l.frame == frame;
         }) > 0;
}

void EventBus::emit(const std::string& event, const json& payload,
                    const std::optional<std::string>& to) {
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

void EventBus::forget_webview(const std::string& label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == label; });
}

void EventBus::deliver(const Listener& listener, const json& message) const {
  NativeWindow* window = app_.window(listener.webview);
  if (window == nullptr) {
    return;
  }
  window->deliver_to_page(listener.frame, listener.handler,
                          message.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace dremin
