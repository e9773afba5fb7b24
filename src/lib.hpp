// Talvenor Ravo's start-up and its native commands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dremin/bridge.hpp"
#include "dremin/context.hpp"

namespace ravo {

// Registers the facilities and the command router, builds the AppContext on its own thread
// and runs the application. Never returns.
[[noreturn]] void launch();

// Runs `builder` on the configuration thread ("generated dremin context creation", 8 MiB of
// reserved stack) while the calling thread waits, and hands back its AppContext. A thread
// that cannot be created and memory that cannot be allocated (std::bad_alloc) are fatal
// failures; a builder that ends without a context through any other exception (its own
// panic) ends the process with exit code 101.
dremin::AppContext build_context_on_its_own_thread(
    const std::function<dremin::AppContext()>& builder);

// The greeting that `greet` answers for `name`.
std::string greet(std::string_view name);

// Dispatches the application's own commands. Returns false, without replying, for a command
// name it does not know.
class CommandRouter {
 public:
  bool operator()(dremin::CommandRequest request) const;
};

}  // namespace ravo
