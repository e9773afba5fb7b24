#include "dremin/bridge.hpp"

#include <utility>

#include "dremin/main_thread.hpp"
#include "dremin/runtime.hpp"

namespace dremin {

ReplyState::~ReplyState() {
  if (!sent_ && sink_) {
    try {
      sink_(CommandReply::error("the command handler dropped the request without replying"));
    } catch (...) {  // NOLINT(bugprone-empty-catch): swallowed on purpose
      // A destructor must not throw; the page's call then stays unanswered only if the
      // transport itself is gone.
    }
  }
}

void ReplyState::send(CommandReply reply) {
  if (page_gone_) {
    return;
  }
  if (sent_) {
    fatal("a command reply was sent twice for the same request");
  }
  sent_ = true;
  sink_(std::move(reply));
}

void ReplyState::settle_for_gone_page(CommandReply reply) {
  if (sent_) {
    return;
  }
  sent_ = true;
  page_gone_ = true;
  sink_(std::move(reply));
}

ReplyChannel& ReplyChannel::operator=(const ReplyChannel& other) {
  if (this != &other) {
    release();
    state_ = other.state_;
  }
  return *this;
}

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  release();
}

void ReplyChannel::send(CommandReply reply) {
  if (!state_) {
    fatal("a command reply was sent through a released channel");
  }
  if (state_->on_owner_thread()) {
    state_->send(std::move(reply));
    return;
  }
  // The transport belongs to the main thread: the reply travels there.
  dispatch([state = std::move(state_), reply = std::move(reply)]() mutable {
    state->send(std::move(reply));
  });
}

void ReplyChannel::release() {
  if (state_ && !state_->on_owner_thread()) {
    // The last holder may be this channel, and a state dying without a reply answers the
    // page: that, too, happens on the main thread.
    dispatch([state = std::move(state_)] {});
    return;
  }
  state_.reset();
}

}  // namespace dremin
