// Work posted to the main thread from any thread.
#pragma once

#include <functional>

namespace dremin {

// Runs `work` on the main thread, soon, from the running application's event loop. Safe to
// call from any thread, the main thread included (the work then runs on a later turn of the
// loop, never inside this call). Work posted by one thread runs in the order it was posted.
// Work posted before the application runs waits for its loop.
void dispatch(std::function<void()> work);

}  // namespace dremin
