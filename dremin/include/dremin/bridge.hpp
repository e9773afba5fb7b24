// One call from a page and its reply, as a command handler sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/acl.hpp"

namespace dremin {

// The arguments of a call: an argument object as JSON, or a raw byte buffer.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandReply {
  enum class Kind : std::uint8_t { Success, Error };
  Kind kind = Kind::Success;
  nlohmann::json value;

  static CommandReply success(nlohmann::json value) { return {Kind::Success, std::move(value)}; }
  static CommandReply error(nlohmann::json value) { return {Kind::Error, std::move(value)}; }
};

// The one reply of one call. Shared between the channel that a handler holds and the shell's
// dispatcher; whoever still holds it when it dies without a reply settles the call with an
// error, so that no page call stays pending. It is made, sent and destroyed on the thread that
// received the call (the main thread); ReplyChannel carries sends from other threads there.
class ReplyState {
 public:
  using Sink = std::function<void(CommandReply)>;
  explicit ReplyState(Sink sink) : sink_(std::move(sink)) {}
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;
  ReplyState(ReplyState&&) = delete;
  ReplyState& operator=(ReplyState&&) = delete;
  ~ReplyState();

  // Sends the reply; a second send is a fatal failure.
  void send(CommandReply reply);
  // Settles a call whose page is gone (its web process ended) with `reply`, unless it was
  // answered already; whatever the handler sends for it afterwards is dropped.
  void settle_for_gone_page(CommandReply reply);
  [[nodiscard]] bool sent() const { return sent_; }
  [[nodiscard]] bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }

 private:
  Sink sink_;
  std::thread::id owner_ = std::this_thread::get_id();
  bool sent_ = false;
  bool page_gone_ = false;
};

// Carries exactly one CommandReply back to the calling page. A handler may keep it past its
// return and send, release or drop it on any thread: off the thread that received the call
// (the main thread) the reply, or the error for a channel dropped without one, is posted to
// that thread's loop (dremin::dispatch) and reaches the page from there, in order with other
// work posted by the same thread.
class ReplyChannel {
 public:
  ReplyChannel() = default;
  explicit ReplyChannel(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
  ReplyChannel(const ReplyChannel&) = default;
  ReplyChannel(ReplyChannel&&) noexcept = default;
  ReplyChannel& operator=(const ReplyChannel& other);
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ~ReplyChannel();

  void send(CommandReply reply);
  // Gives up the channel without replying (a handler that did not handle the request).
  void release();

 private:
  std::shared_ptr<ReplyState> state_;
};

// The scope values that the permission check resolved for one call.
struct PermissionGrant {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CommandRequest {
  std::string command;
  Payload payload;
  ReplyChannel reply;
  std::optional<PermissionGrant> grant;
  std::string window_label;
  // The calling document, where events for its listeners go; initialised, so that GCC's
  // -Wmissing-field-initializers passes over the callers that leave it out.
  std::string frame{};  // NOLINT(readability-redundant-member-init)

  // Each window hosts one web view, labelled like its window.
  [[nodiscard]] const std::string& webview_label() const { return window_label; }
  // The calling frame's origin, as the web engine reported it, and whether it is the local one.
  std::string origin{};  // NOLINT(readability-redundant-member-init)
  bool local_origin = false;
};

// The application's command handler: returns true when it took the request (and will send
// exactly one reply), false when it released it without replying.
using CommandHandler = std::function<bool(CommandRequest)>;

}  // namespace dremin
