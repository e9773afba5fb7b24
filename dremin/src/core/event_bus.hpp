// The listeners of every page, and delivery of events to them. Pages listen and emit through
// the "event" facility; native code emits through dremin::emit. Delivery into a page passes
// the event as JSON data to a fixed function body, never as script text. Main thread only.
//
// Delivery is bounded, however many listeners pages make: an event reaches each listening
// document in one call that names all of that document's listeners at once, a web view has
// one such call under way at a time (the next waits until the page has run it), and what waits
// is handed out on later turns of the main loop, after input and drawing. Each document's
// events arrive in the order they were emitted.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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

// A drag of local files over a web view, told by every backend alike: where it came in
// ({position}), where it is now ({position}, on every motion of the pointer), the files it
// dropped ({paths, position}; the paths are told only then), and that it left without a drop
// (null). A position is {x, y} in the web view's logical pixels.
inline constexpr std::string_view kDragEnterEvent = "dremin://drag-enter";
inline constexpr std::string_view kDragOverEvent = "dremin://drag-over";
inline constexpr std::string_view kDragDropEvent = "dremin://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "dremin://drag-leave";

// Events that only say where something is now: one not yet handed to a document is replaced
// by the next, and they go out once per turn of the main loop, so that a drag moving fast
// costs a page at most one event per frame drawn.
[[nodiscard]] inline bool is_coalesced_event(std::string_view name) {
  return name == kDragOverEvent;
}

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string webview;                // where the handler lives
  std::string frame;                  // the document in that web view that listens
  std::optional<std::string> target;  // only events sent to this label (or to everyone)
  std::uint64_t handler;              // the page callback's id
};

// A page that starts loading another document takes its listeners with it, and so does a
// document that goes (a frame removed or navigated), which its forwarder says.
class EventBus {
 public:
  explicit EventBus(Application& app) : app_(app) {}

  // How many listeners one document may hold at once.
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
  // Forgets the listeners, and the events waiting for them, of every document of a web view,
  // or of one document.
  void forget_webview(const std::string& label);
  void forget_document(const std::string& webview, const std::string& frame);

  // How many listeners are held, and how many documents have events waiting, in all.
  [[nodiscard]] std::size_t listener_count() const;
  [[nodiscard]] std::size_t waiting_documents() const;

 private:
  struct Document {
    std::string webview;
    std::string frame;
    auto operator<=>(const Document&) const = default;
  };
  // One emitted event, shared by every document it waits for.
  struct Message {
    std::string event;
    std::string payload;  // JSON text, written once
    std::optional<std::string> to;
    std::uint64_t listeners_before;  // heard by the listeners made before it was emitted
  };
  // A web view's events on their way: the documents with events waiting take turns.
  struct Outbox {
    std::deque<std::string> turns;
    std::map<std::string, std::deque<std::shared_ptr<const Message>>, std::less<>> waiting;
    std::uint64_t under_way = 0;  // the delivery the page is running, 0 when none
  };

  static bool hears(const Listener& listener, const Message& message);
  void queue(const Document& document, const std::shared_ptr<const Message>& message);
  // Starts the next delivery of every web view with none under way.
  void hand_out();
  // Starts the next delivery of `webview`'s outbox; false when nothing waits.
  bool hand_out(const std::string& webview, Outbox& outbox);
  void delivered(const std::string& webview, const std::string& frame, std::uint64_t delivery,
                 bool document_gone);
  void take_turn_later();

  Application& app_;
  std::map<Document, std::vector<Listener>> documents_;
  std::map<std::string, Outbox, std::less<>> outboxes_;
  std::uint64_t next_ = 1;
  std::uint64_t next_delivery_ = 1;
  bool turn_asked_ = false;
};

}  // namespace dremin
