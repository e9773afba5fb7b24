/*
 * Keeps the recent end times, oldest first, and compares their number with the limit.
 */
#include "core/restart_budget.hpp"

namespace dremin {

bool RestartBudget::record(Clock::time_point now) {
  // Only the front is tested, so calls must come with non-decreasing times. An end exactly `span_`
  // old no longer counts.
  while (!ends_.empty() && now - ends_.front() >= span_) {
    ends_.pop_front();
  }
  ends_.push_back(now);
  return ends_.size() < limit_;
}

}  // namespace dremin
