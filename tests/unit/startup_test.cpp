// Start-up: the configuration thread and how its failures end the process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "dremin/runtime.hpp"
#include "lib.hpp"

namespace {

// Recurses until the stack runs out; the check against a volatile keeps the compiler from
// proving (and rejecting) the endless recursion.
volatile bool g_keep_going = true;
int recurse_without_end(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!g_keep_going) {
    return frame[0];
  }
  return recurse_without_end(depth + 1) + frame[0];
}

TEST(ConfigurationThread, BuildsTheContextOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::string kernel_name(16, '\0');
  std::size_t stack_size = 0;
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  const dremin::AppContext context = ravo::build_context_on_its_own_thread([&] {
    name = dremin::current_thread_name();
    pthread_getname_np(pthread_self(), kernel_name.data(), kernel_name.size());
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    other_thread = pthread_equal(caller, pthread_self()) == 0;
    dremin::AppContext built;
    built.config.identifier = "built";
    return built;
  });
  EXPECT_EQ(context.config.identifier, "built");
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(name, "generated dremin context creation");
  EXPECT_STREQ(kernel_name.c_str(), "generated dremi");  // the kernel keeps 15 bytes
  EXPECT_EQ(stack_size, 8U * 1024 * 1024);
}

TEST(ConfigurationThreadDeathTest, EndingWithoutAContextExitsWith101) {
  EXPECT_EXIT(ravo::build_context_on_its_own_thread(
                  []() -> dremin::AppContext { throw std::runtime_error("no context"); }),
              testing::ExitedWithCode(101),
              "no context\n(.|\n)*the generated Dremin `Context` panicked during creation\n");
}

TEST(FatalDeathTest, ReportsThreadPositionAndMessageThenFailsFast) {
  EXPECT_DEATH(
      {
        dremin::set_current_thread_name("main");
        dremin::fatal("error while running dremin application: boom");
      },
      "thread 'main' \\([0-9]+\\) panicked at .*startup_test.cpp:[0-9]+:[0-9]+:\n"
      "error while running dremin application: boom");
}

TEST(StackOverflowDeathTest, IsReportedWithTheThreadsName) {
  EXPECT_DEATH(
      {
        dremin::install_stack_overflow_handler();
        (void)dremin::run_on_thread_with_stack("deep recursion", 256 * 1024,
                                               [] { (void)recurse_without_end(0); });
      },
      "thread 'deep recursion' \\([0-9]+\\) has overflowed its stack");
}

}  // namespace
