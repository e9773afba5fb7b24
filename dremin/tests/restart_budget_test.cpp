// How many ends of a web process within how long are tolerated before the page is given up.
#include "core/restart_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dremin::RestartBudget;
using std::chrono::milliseconds;

TEST(RestartBudget, TheLimitThEndWithinTheSpanExhaustsIt) {
  struct Case {
    const char* what;
    std::vector<int> ends_ms;  // when each end happens
    std::vector<bool> allowed;
  };
  const std::vector<Case> cases{
      {"one end", {0}, {true}},
      {"three ends within the span", {0, 4000, 9999}, {true, true, false}},
      {"the first end has left the span", {0, 4000, 10000}, {true, true, true}},
      {"ends spread out", {0, 6000, 12000, 18000, 24000}, {true, true, true, true, true}},
      {"a burst after a quiet time", {0, 30000, 30100, 30200}, {true, true, true, false}},
  };
  for (const Case& test_case : cases) {
    RestartBudget budget{3, std::chrono::seconds{10}};
    const RestartBudget::Clock::time_point start{};
    for (std::size_t i = 0; i < test_case.ends_ms.size(); ++i) {
      EXPECT_EQ(budget.record(start + milliseconds{test_case.ends_ms[i]}), test_case.allowed[i])
          << test_case.what << ", end " << i;
    }
  }
}

}  // namespace
