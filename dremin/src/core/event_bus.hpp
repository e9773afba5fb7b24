// The listeners of every page, and delivery of events to them. Pages listen and emit through
// the "event" facility; native code emits through dremin::emit. Delivery into a page passes
// the event as JSON data to a fixed function body, never as script text. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dremin {

class Application;

bool valid_event_name(std::string_view name);

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string webview;                // where the handler lives
  std::string frame;                  // the document in that web view that listens
  std::optional<std::string> target;  // only events sent to this label (or to everyone)
  std::uint64_t handler;              // the page callback's id
};

// A page that starts loading another document takes its listeners with it.
class EventBus {
 public:
  explicit EventBus(Application& app) : app_(app) {}

  std::uint64_t listen(Listener listener);
  bool unlisten(std::string_view event, std::uint64_t id);
  // Delivers to every listener of `event`, or, with `to`, to the listeners in the web view
  // `to` and those that listen for events sent to `to`.
  void emit(const std::string& event, const nlohmann::json& payload,
            const std::optional<std::string>& to);
  void forget_webview(const std::string& label);

 private:
  void deliver(const Listener& listener, const nlohmann::json& message) const;

  Application& app_;
  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

}  // namespace dremin
