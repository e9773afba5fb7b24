// The process entry: answers --version and --help, otherwise prepares the main thread and
// starts the application.
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "dremin/runtime.hpp"
#include "lib.hpp"

int main(int argc, char** argv) {
  const std::span<char*> all(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string_view> args(all.empty() ? all.end() : all.begin() + 1, all.end());
  if (const auto answer = ravo::command_line_answer(args)) {
    const bool written = std::fputs(answer->c_str(), stdout) >= 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  dremin::install_stack_overflow_handler();
  dremin::guarantee_stack_reserve();
  dremin::set_current_thread_name("main");
  ravo::launch();
}
