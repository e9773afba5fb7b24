// Entry of the Win32 tests. "--child=<mode>" makes the process one of the children that the
// fail-fast tests watch from outside instead of running the tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "child_process.hpp"
#include "dremin/runtime.hpp"

namespace win32_test {

ChildResult run_child(const std::string& mode) {
  std::wstring self(MAX_PATH, L'\0');
  // The call returns the number of characters written without the terminator, so the resize trims
  // the buffer to the path itself.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // The quotes keep a path with spaces together as one argument. The mode is widened char by char,
  // which is right only for ASCII names.
  std::wstring command = L"\"" + self + L"\" --child=" + std::wstring(mode.begin(), mode.end());

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return {};
  }
  // Both ends were created inheritable; the child needs only the write end, so the read end is
  // taken out of inheritance.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, hence the writable buffer. Handle inheritance must
  // be on for the child to receive the pipe.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The parent's copy of the write end must go before reading starts: the pipe reports its end
  // only once every write handle is closed, and the loop below would otherwise block forever.
  CloseHandle(write_end);
  ChildResult result;
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  // The output is drained before the wait. A child that filled the pipe while the parent was
  // already waiting would block in its write and never end.
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(read_end);
  return result;
}

namespace {

// Overflows the stack (the limit only keeps the compiler from calling it endless); the
// volatile buffer keeps every frame alive.
int recurse(long long depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth > (1LL << 40)) {
    return frame[0];
  }
  // Adding to the result after the call leaves work for this frame, so the call is not in tail
  // position and cannot simply become a loop.
  return recurse(depth + 1) + frame[0];
}

[[noreturn]] void run_child_mode(std::string_view mode) {
  // Both preparations come before the mode is looked at, so they are in place when the overflow
  // happens.
  dremin::install_stack_overflow_handler();
  dremin::guarantee_stack_reserve();
  if (mode == "fatal") {
    dremin::set_current_thread_name("main");
    dremin::fatal("the child failed on purpose");
  }
  if (mode == "overflow") {
    dremin::set_current_thread_name("deep");
    std::printf("%d\n", recurse(0));
  }
  // Reached by an unknown mode, or by one that failed to end the process. _Exit skips destructors
  // and atexit handlers and gives the parent a code of its own to see.
  std::_Exit(2);
}

}  // namespace
}  // namespace win32_test

int main(int argc, char** argv) {
  constexpr std::string_view kChild = "--child=";
  // Tested before GoogleTest starts, so that a child never runs the tests and thereby starts
  // children itself. run_child_mode does not return.
  if (argc == 2 && std::string_view(argv[1]).starts_with(kChild)) {
    win32_test::run_child_mode(std::string_view(argv[1]).substr(kChild.size()));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
