// The Win32 runtime layer: thread descriptions, the stack reserve, the configuration thread's
// stack and fail-fast termination.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "dremin/runtime.hpp"

namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The thread's description as the system reports it, or nothing where it has none.
std::optional<std::wstring> system_thread_description() {
  // The function is looked up at run time, so the test binary still loads on a system whose
  // kernel32 does not export it. In that case the pointer is null and the result is nothing. The
  // step through void* keeps compilers from warning about a cast between unlike function types.
  auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  wchar_t* description = nullptr;
  // The null test must stay first, since it keeps the call from going through a missing export.
  if (get == nullptr || FAILED(get(GetCurrentThread(), &description))) {
    return std::nullopt;
  }
  // Copied before the release, because the system allocates the text and leaves the caller to free
  // it with LocalFree.
  std::wstring text(description);
  LocalFree(description);
  return text;
}

ULONG current_stack_guarantee() {
  ULONG query = 0;  // 0 asks without changing it
  // The call writes the previous size back into the variable. It concerns the calling thread
  // alone, so this helper has to run on the thread under test.
  SetThreadStackGuarantee(&query);
  return query;
}

constexpr unsigned long kFailFastExitCode = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN

TEST(Win32Runtime, ThreadNameReachesTheSystemAndReports) {
  std::optional<std::wstring> system_name;
  std::string reported;
  // A fresh thread leaves the test runner's own name untouched, and the join makes the captured
  // locals readable without a lock.
  std::thread([&] {
    dremin::set_current_thread_name("generated dremin context creation");
    system_name = system_thread_description();
    reported = dremin::current_thread_name();
  }).join();
  EXPECT_EQ(reported, "generated dremin context creation");
  ASSERT_TRUE(system_name.has_value()) << "the system has no thread descriptions";
  EXPECT_EQ(*system_name, L"generated dremin context creation");
}

TEST(Win32Runtime, StackReserveIs20480Bytes) {
  ULONG guarantee = 0;
  std::thread([&] {
    dremin::guarantee_stack_reserve();
    guarantee = current_stack_guarantee();
  }).join();
  EXPECT_EQ(guarantee, 20'480U);
}

// The error text of a thread start, empty when the thread ran.
std::string error_of(const dremin::Status& started) {
  // A Status tests true on success, so the error is read only after a failure. Comparing the text
  // with "" makes a failing test print the reason.
  return started ? std::string{} : started.error().message;
}

TEST(Win32Runtime, ThreadWithStackHasItsNameReserveAndReservation) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ULONG guarantee = 0;
  DWORD thread_id = 0;
  std::optional<std::wstring> name;
  const dremin::Status started =
      dremin::run_on_thread_with_stack("generated dremin context creation", kStack, [&] {
        // These are the bounds of the whole reserved region, not of the part committed so far, so
        // high - low can be compared with the 8,388,608 bytes asked for. If the body never ran,
        // both stay 0 and that comparison fails.
        GetCurrentThreadStackLimits(&low, &high);
        guarantee = current_stack_guarantee();
        thread_id = GetCurrentThreadId();
        name = system_thread_description();
      });
  EXPECT_EQ(error_of(started), "");
  EXPECT_NE(thread_id, GetCurrentThreadId());
  EXPECT_EQ(high - low, kStack);
  EXPECT_EQ(guarantee, 20'480U);
  EXPECT_EQ(name.value_or(L"<none>"), L"generated dremin context creation");
}

TEST(Win32Runtime, ThreadWithStackWaitsForItsBody) {
  bool ran = false;
  // The flag is a plain bool, which is sound only because the call returns after the body has
  // finished.
  EXPECT_EQ(error_of(dremin::run_on_thread_with_stack("t", 1 << 20, [&] { ran = true; })), "");
  EXPECT_TRUE(ran);
}

TEST(Win32Runtime, FatalReportsThenFailsFast) {
  // Failing fast ends the whole process, so it happens in a child whose exit code and output are
  // then examined.
  const auto child = win32_test::run_child("fatal");
  EXPECT_EQ(child.exit_code, kFailFastExitCode) << child.output;
  EXPECT_NE(child.output.find("thread 'main' ("), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("test_main.cpp:"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("the child failed on purpose"), std::string::npos) << child.output;
}

bool running_under_wine() {
  // Wine's ntdll exports this function and the one in Windows does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(Win32Runtime, StackOverflowIsReportedWithTheThreadName) {
  if (running_under_wine()) {
    // Wine 8 keeps no guaranteed stack for the handler and ends the process itself.
    GTEST_SKIP() << "Wine cannot run a handler after a stack overflow";
  }
  const auto child = win32_test::run_child("overflow");
  EXPECT_EQ(child.exit_code, kFailFastExitCode) << child.output;
  EXPECT_NE(child.output.find("thread 'deep' ("), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("has overflowed its stack"), std::string::npos) << child.output;
}

}  // namespace
