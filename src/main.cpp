// The process entry: prepares the main thread and starts the application.
#include "dremin/runtime.hpp"
#include "lib.hpp"

int main(int /*argc*/, char** /*argv*/) {
  dremin::install_stack_overflow_handler();
  dremin::guarantee_stack_reserve();
  dremin::set_current_thread_name("main");
  ravo::launch();
}
