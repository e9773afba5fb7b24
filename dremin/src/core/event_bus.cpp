#include "core/event_bus.hpp"

#include <algorithm>
#include <utility>

#include "core/application.hpp"
#include "core/bridge_protocol.hpp"
#include "dremin/log.hpp"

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
  std::vector<Listener>& held = documents_[Document{listener.webview, listener.frame}];
  if (held.size() >= kListenersPerDocument) {
    return std::nullopt;
  }
  listener.id = next_++;
  held.push_back(std::move(listener));
  return held.back().id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id, std::string_view webview,
                        std::string_view frame) {
  const auto found = documents_.find(Document{std::string{webview}, std::string{frame}});
  if (found == documents_.end()) {
    return false;
  }
  const bool removed = std::erase_if(found->second, [&](const Listener& l) {
                         return l.id == id && l.event == event;
                       }) > 0;
  if (found->second.empty()) {
    documents_.erase(found);
  }
  return removed;
}

bool EventBus::hears(const Listener& listener, const Message& message) {
  return listener.id < message.listeners_before && listener.event == message.event &&
         (!message.to || listener.webview == *message.to || listener.target == *message.to);
}

void EventBus::emit(const std::string& event, const json& payload,
                    const std::optional<std::string>& to) {
  const auto message = std::make_shared<const Message>(
      Message{event, payload.dump(-1, ' ', false, json::error_handler_t::replace), to, next_});
  for (const auto& [document, listeners] : documents_) {
    if (std::ranges::any_of(listeners, [&](const Listener& l) { return hears(l, *message); })) {
      queue(document, message);
    }
  }
  // An event that only says where something is now waits for the loop's turn, where a later
  // one may still replace it.
  if (!is_coalesced_event(event)) {
    hand_out();
  }
  take_turn_later();
}

void EventBus::queue(const Document& document, const std::shared_ptr<const Message>& message) {
  Outbox& outbox = outboxes_[document.webview];
  auto& waiting = outbox.waiting[document.frame];
  if (!waiting.empty() && is_coalesced_event(message->event) &&
      waiting.back()->event == message->event && waiting.back()->to == message->to) {
    waiting.back() = message;
    return;
  }
  if (waiting.empty()) {
    outbox.turns.push_back(document.frame);
  }
  waiting.push_back(message);
}

void EventBus::hand_out() {
  for (auto& [webview, outbox] : outboxes_) {
    hand_out(webview, outbox);
  }
}

bool EventBus::hand_out(const std::string& webview, Outbox& outbox) {
  while (outbox.under_way == 0 && !outbox.turns.empty()) {
    std::string frame = std::move(outbox.turns.front());
    outbox.turns.pop_front();
    const auto waiting = outbox.waiting.find(frame);
    const std::shared_ptr<const Message> message = std::move(waiting->second.front());
    waiting->second.pop_front();
    if (waiting->second.empty()) {
      outbox.waiting.erase(waiting);
    } else {
      outbox.turns.push_back(frame);  // its next event after the other documents' turns
    }
    const auto document = documents_.find(Document{webview, frame});
    if (document == documents_.end()) {
      continue;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    for (const Listener& listener : document->second) {
      if (hears(listener, *message)) {
        heard.emplace_back(listener.handler, listener.id);
      }
    }
    if (heard.empty()) {
      continue;  // unlistened since
    }
    NativeWindow* window = app_.window(webview);
    if (window == nullptr) {
      outbox.turns.clear();
      outbox.waiting.clear();
      return false;
    }
    const std::uint64_t delivery = next_delivery_++;
    outbox.under_way = delivery;
    // The page may run it at once: nothing of `outbox` is touched after this call.
    window->deliver_to_page(frame, bridge::encode_delivery(message->event, message->payload, heard),
                            [this, webview, frame, delivery](bool document_gone) {
                              delivered(webview, frame, delivery, document_gone);
                            });
    return true;
  }
  return false;
}

void EventBus::delivered(const std::string& webview, const std::string& frame,
                         std::uint64_t delivery, bool document_gone) {
  const auto found = outboxes_.find(webview);
  if (found == outboxes_.end() || found->second.under_way != delivery) {
    return;  // for a page that has loaded another document since
  }
  found->second.under_way = 0;
  if (document_gone) {
    forget_document(webview, frame);
  }
  take_turn_later();
}

void EventBus::take_turn_later() {
  if (turn_asked_) {
    return;
  }
  const bool ready = std::ranges::any_of(outboxes_, [](const auto& entry) {
    return entry.second.under_way == 0 && !entry.second.turns.empty();
  });
  if (!ready) {
    return;
  }
  turn_asked_ = true;
  app_.backend().call_when_idle([this] {
    turn_asked_ = false;
    hand_out();
    take_turn_later();
  });
}

void EventBus::forget_webview(const std::string& label) {
  std::erase_if(documents_, [&](const auto& entry) { return entry.first.webview == label; });
  outboxes_.erase(label);
}

void EventBus::forget_document(const std::string& webview, const std::string& frame) {
  const auto found = documents_.find(Document{webview, frame});
  if (found != documents_.end()) {
    log(LogLevel::Debug, "forgot the " + std::to_string(found->second.size()) +
                             " event listeners of a document that went");
    documents_.erase(found);
  }
  if (const auto outbox = outboxes_.find(webview); outbox != outboxes_.end()) {
    outbox->second.waiting.erase(frame);
    std::erase(outbox->second.turns, frame);
  }
}

std::size_t EventBus::listener_count() const {
  std::size_t count = 0;
  for (const auto& entry : documents_) {
    count += entry.second.size();
  }
  return count;
}

std::size_t EventBus::waiting_documents() const {
  std::size_t count = 0;
  for (const auto& entry : outboxes_) {
    count += entry.second.turns.size();
  }
  return count;
}

}  // namespace dremin
