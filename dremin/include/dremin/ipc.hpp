// One call from a page and its reply, as a command handler sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/acl.hpp"

namespace dremin {

// The arguments of a call: an argument object as JSON, or a raw byte buffer.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandReply {
  enum class Kind { Success, Error };
  Kind kind = Kind::Success;
  nlohmann::json value;

  static CommandReply success(nlohmann::json value) { return {Kind::Success, std::move(value)}; }
  static CommandReply error(nlohmann::json value) { return {Kind::Error, std::move(value)}; }
};

// Carries exactly one CommandReply back to the calling page. Move-only; a second send is a
// fatal failure, and a channel destroyed without a reply answers the page with an error so
// that no call stays pending.
class ReplyChannel {
 public:
  using Sink = std::function<void(CommandReply)>;
  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  ReplyChannel(ReplyChannel&&) noexcept = default;
  ReplyChannel& operator=(ReplyChannel&&) noexcept;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel();

  void send(CommandReply reply);
  // Gives up the channel without replying (a handler that did not handle the request).
  void release() { sink_.reset(); used_ = false; }
  [[nodiscard]] bool used() const { return used_; }

 private:
  std::shared_ptr<Sink> sink_;
  bool used_ = false;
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
  std::string webview_label;
};

// The application's command handler: returns true when it took the request (and will send
// exactly one reply), false when it released it without replying.
using CommandHandler = std::function<bool(CommandRequest)>;

}  // namespace dremin
