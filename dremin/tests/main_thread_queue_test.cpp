// Work posted to the main thread: many threads posting at once, work posted before the loop
// exists, work posted from posted work; and native calls into pages with no application.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/main_thread_queue.hpp"
#include "dremin/page.hpp"

namespace {

using namespace std::chrono_literals;

// The loop's stand-in: a waker that records wake-ups and lets the "main thread" (the test's
// own) wait for one, with a deadline.
class Wakeups {
 public:
  dremin::MainThreadQueue::Waker waker() {
    return [this] {
      const std::scoped_lock lock(mutex_);
      ++pending_;
      ++total_;
      woken_.notify_one();
    };
  }
  // Waits for a wake-up not yet taken; false when none came before the deadline.
  bool take(std::chrono::steady_clock::duration deadline) {
    std::unique_lock lock(mutex_);
    if (!woken_.wait_for(lock, deadline, [this] { return pending_ > 0; })) return false;
    --pending_;
    return true;
  }
  int total() {
    const std::scoped_lock lock(mutex_);
    return total_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int pending_ = 0;
  int total_ = 0;
};

TEST(MainThreadQueue, WorkFromManyThreadsRunsOnceEachInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kPosts = 5000;
  dremin::MainThreadQueue queue;
  Wakeups wakeups;
  queue.set_waker(wakeups.waker());
  // Touched only by the draining thread: the work itself checks that it runs there.
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> next(kThreads, 0);
  int ran = 0;
  bool in_order = true;
  bool on_main_thread = true;
  std::vector<std::jthread> posters;
  for (int thread = 0; thread < kThreads; ++thread) {
    posters.emplace_back([&, thread] {
      for (int n = 0; n < kPosts; ++n) {
        queue.post([&, thread, n] {
          in_order = in_order && next[thread] == n;
          next[thread] = n + 1;
          on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
          ++ran;
        });
      }
    });
  }
  while (ran < kThreads * kPosts) {
    ASSERT_TRUE(wakeups.take(60s)) << "no wake-up for posted work; ran " << ran;
    queue.drain();
  }
  posters.clear();
  queue.drain();
  EXPECT_EQ(ran, kThreads * kPosts);
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(on_main_thread);
}

TEST(MainThreadQueue, WorkPostedBeforeTheLoopWaitsForItsWaker) {
  dremin::MainThreadQueue queue;
  std::vector<int> ran;
  for (int n = 0; n < 3; ++n) queue.post([&ran, n] { ran.push_back(n); });
  Wakeups wakeups;
  queue.set_waker(wakeups.waker());
  ASSERT_TRUE(wakeups.take(0s));
  queue.drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(MainThreadQueue, WorkPostedByPostedWorkRunsOnTheNextWakeUp) {
  dremin::MainThreadQueue queue;
  Wakeups wakeups;
  queue.set_waker(wakeups.waker());
  std::vector<std::string> ran;
  queue.post([&] {
    ran.emplace_back("first");
    queue.post([&] { ran.emplace_back("second"); });
  });
  ASSERT_TRUE(wakeups.take(0s));
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  ASSERT_TRUE(wakeups.take(0s));
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(wakeups.total(), 2);
}

TEST(PageCalls, WithoutARunningApplicationNothingIsSentAndTheErrorSaysWhy) {
  const dremin::Status emitted = dremin::emit("main", "tick", {{"n", 1}});
  ASSERT_FALSE(emitted);
  EXPECT_EQ(emitted.error().message, "no application is running");
  int calls = 0;
  dremin::eval("main", "return 1;", nullptr, [&](dremin::Result<nlohmann::json> outcome) {
    ++calls;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "no application is running");
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
