// The process entry: answers --version and --help, otherwise prepares the main thread and
// starts the application.
#include <cstdio>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "dremin/runtime.hpp"
#include "lib.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto answer = ravo::command_line_answer(args)) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  dremin::install_stack_overflow_handler();
  dremin::guarantee_stack_reserve();
  dremin::set_current_thread_name("main");
  ravo::launch();
}
