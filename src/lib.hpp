// Talvenor Ravo's start-up and its native commands.
#pragma once

#include <string>
#include <string_view>

#include "dremin/ipc.hpp"

namespace ravo {

// Registers the facilities and the command router, builds the AppContext on its own thread
// and runs the application. Never returns.
[[noreturn]] void launch();

// The greeting that `greet` answers for `name`.
std::string greet(std::string_view name);

// Dispatches the application's own commands. Returns false, without replying, for a command
// name it does not know.
class CommandRouter {
 public:
  bool operator()(dremin::CommandRequest request) const;
};

}  // namespace ravo
