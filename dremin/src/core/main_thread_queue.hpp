// The work posted to the main thread: a queue that any thread fills and the main thread
// empties. A waker (the backend's) makes the loop empty it soon; it is called by the post
// that finds the queue empty, so one wake-up covers everything posted until the next drain.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace dremin {

class MainThreadQueue {
 public:
  // Called from any thread; makes the main thread call drain() soon.
  using Waker = std::function<void()>;

  // Adds `work`; wakes the loop when the queue was empty.
  void post(std::function<void()> work);
  // Installs the waker (once the loop exists) and wakes it for work posted before.
  void set_waker(Waker waker);
  // Runs everything posted so far, in order; work posted meanwhile waits for the next wake.
  // Main thread only.
  void drain();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  Waker waker_;
};

// The process's one queue, which dremin::dispatch fills.
MainThreadQueue& main_thread_queue();

}  // namespace dremin
