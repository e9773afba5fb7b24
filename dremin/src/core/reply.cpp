#include "dremin/bridge.hpp"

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

void ReplyChannel::send(CommandReply reply) {
  if (!state_) {
    fatal("a command reply was sent through a released channel");
  }
  state_->send(std::move(reply));
}

}  // namespace dremin
