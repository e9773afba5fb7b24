/*
 * Answers a non-empty name with a greeting and an empty one with an argument error; add_commands
 * makes greet callable by name.
 */
#include "greeting.hpp"

#include "dremin/args.hpp"

namespace app {

dremin::Result<Greeted> greet(const Greeting& greeting) {
  if (greeting.name.empty()) {
    return dremin::Error{
        dremin::invalid_args_message("name", "greet", "a greeting needs a non-empty `name`")};
  }
  return Greeted{"Hello, " + greeting.name + "!"};
}

void add_commands(dremin::Builder& builder) {
  builder.command("greet", greet);
}

}  // namespace app
