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

// The shell's own events ("dremin://drag-drop", ...) begin so; pages may listen to them but
// never emit them, so a listener knows the shell sent them.
inline constexpr std::string_view kShellEventPrefix = "dremin://";
[[nodiscard]] inline bool is_shell_event(std::string_view name) {
  return name.starts_with(kShellEventPrefix);
}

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

  // How many listeners one document may hold at once: each emit calls into the page once per
  // listener, so a page cannot make the main loop's work for an event unbounded.
  static constexpr std::size_t kListenersPerDocument = 1000;

  // The listener's id; none when its document holds kListenersPerDocument already.
  std::optional<std::uint64_t> listen(Listener listener);
  // Removes the listener `id` of `event` if the document (`webview`, `frame`) made it: a page
  // cannot take another document's listener away.
  bool unlisten(std::string_view event, std::uint64_t id, std::string_view webview,
                std::string_view frame);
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
