#include "core/main_thread_queue.hpp"

#include <utility>

#include "dremin/main_thread.hpp"

namespace dremin {

void MainThreadQueue::post(std::function<void()> work) {
  const std::scoped_lock lock(mutex_);
  const bool was_empty = work_.empty();
  work_.push_back(std::move(work));
  // Waking under the lock keeps the waker from being replaced meanwhile; the waker only
  // queues a wake-up and never drains itself.
  if (was_empty && waker_) {
    waker_();
  }
}

void MainThreadQueue::set_waker(Waker waker) {
  const std::scoped_lock lock(mutex_);
  waker_ = std::move(waker);
  if (!work_.empty() && waker_) {
    waker_();
  }
}

void MainThreadQueue::drain() {
  std::deque<std::function<void()>> ready;
  {
    const std::scoped_lock lock(mutex_);
    ready.swap(work_);
  }
  for (auto& work : ready) {
    work();
  }
}

MainThreadQueue& main_thread_queue() {
  // Never destroyed: threads may still post while the process ends.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cppcoreguidelines-avoid-non-const-global-variables)
  static auto* const queue = new MainThreadQueue();
  return *queue;
}

void dispatch(std::function<void()> work) {
  main_thread_queue().post(std::move(work));
}

}  // namespace dremin
