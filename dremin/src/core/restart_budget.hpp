// How often a window's web process may end before the application stops reloading its page:
// a page that takes its web process down as soon as it loads would otherwise reload forever.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace dremin {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit` ends within any `span` exhaust the budget.
  RestartBudget(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

  // Records an end at `now`; false when it is the limit-th end within the span.
  [[nodiscard]] bool record(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> ends_;
};

}  // namespace dremin
