// Start-up: the configuration thread and how its failures end the process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <new>
#include <stdexcept>
#include <string>

#include "dremin/runtime.hpp"
#include "dremin/semver.hpp"
#include "dremin/url.hpp"
#include "lib.hpp"
#include "or_fatal.hpp"

namespace {

// Recurses until the stack runs out; the check against a volatile keeps the compiler from
// proving (and rejecting) the endless recursion.
volatile bool g_keep_going = true;
// Each level keeps a 512-byte volatile array, so a 256 KiB stack is used up after at most 512
// levels.
int recurse_without_end(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!g_keep_going) {
    return frame[0];
  }
  // Reading the frame after the inner call returns keeps the call from being turned into a loop,
  // which would never use up the stack.
  return recurse_without_end(depth + 1) + frame[0];
}

TEST(ConfigurationThread, BuildsTheContextOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  // Sixteen bytes are the 15 the kernel keeps and the terminating zero.
  std::string kernel_name(16, '\0');
  std::size_t stack_size = 0;
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  // The builder writes to the caller's locals by reference, which works because the caller waits
  // until the thread has ended.
  const dremin::AppContext context = ravo::build_context_on_its_own_thread([&] {
    name = dremin::current_thread_name();
    pthread_getname_np(pthread_self(), kernel_name.data(), kernel_name.size());
    pthread_attr_t attr;
    // Fills attr with the running thread's actual values; it may allocate, so the destroy call
    // below has to follow.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    // pthread_equal returns 0 for different threads, so true here means that the builder did not
    // run on the caller.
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
  // The pattern also fixes the order of the output: the exception's own text first, then the line
  // about the context, with other lines allowed between them.
  EXPECT_EXIT(ravo::build_context_on_its_own_thread(
                  []() -> dremin::AppContext { throw std::runtime_error("no context"); }),
              testing::ExitedWithCode(101),
              "no context\n(.|\n)*the generated Dremin `Context` panicked during creation\n");
}

TEST(ConfigurationThreadDeathTest, AnAllocationFailureIsAFatalReportNotTheExitCode) {
  // Fail-fast ends the process by SIGABRT; the exit code path would exit with 101.
  EXPECT_EXIT(
      ravo::build_context_on_its_own_thread([]() -> dremin::AppContext { throw std::bad_alloc{}; }),
      testing::KilledBySignal(SIGABRT),
      "thread 'generated dremin context creation' \\([0-9]+\\) panicked at "
      ".*lib.cpp:[0-9]+:[0-9]+:\nmemory allocation failed: std::bad_alloc\n");
}

// Two start-up steps that fail; each report must name the line of its own step.
constexpr unsigned kUrlStepLine = __LINE__ + 2;
void fail_to_parse_a_url() {
  (void)ravo::or_fatal(dremin::Url::parse("no scheme here"));
}
// If this is line N, the signature is N + 1 and the checked call N + 2, so no line may be added
// between them.
constexpr unsigned kVersionStepLine = __LINE__ + 2;
void fail_to_parse_a_version() {
  (void)ravo::or_fatal(dremin::SemVer::parse("0.1"));
}

TEST(OrFatalDeathTest, ReportsThePositionOfTheFailingStep) {
  const struct {
    void (*step)();
    unsigned line;
  } cases[] = {{fail_to_parse_a_url, kUrlStepLine}, {fail_to_parse_a_version, kVersionStepLine}};
  // If both steps had the same number, a report that named a fixed line could pass for both.
  ASSERT_NE(kUrlStepLine, kVersionStepLine);
  for (const auto& c : cases) {
    // The position comes from or_fatal's default argument, which is evaluated where or_fatal is
    // called; the expected line is therefore the one inside the step, not one in or_fatal.hpp.
    EXPECT_DEATH(c.step(), "panicked at [^\n]*startup_test.cpp:" + std::to_string(c.line) + ":")
        << "step expected at line " << c.line;
  }
}

TEST(FatalDeathTest, ReportsThreadPositionAndMessageThenFailsFast) {
  // The statement runs in a child process, so the thread name set in it does not reach the other
  // tests.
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
