// The app's own command, `greet`: {name} -> {message}. A missing or empty name is refused
// with a message that names the field.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "dremin/app.hpp"
#include "dremin/result.hpp"

namespace app {

// The argument object of `greet`.
struct Greeting {
  std::string name;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Greeting, name)

// The reply of `greet`.
struct Greeted {
  std::string message;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Greeted, message)

dremin::Result<Greeted> greet(const Greeting& greeting);

// Registers the app's commands. They run on the main thread, one call at a time.
void add_commands(dremin::Builder& builder);

}  // namespace app
