// The Windows side of the process and thread facilities of runtime.hpp.
#include "dremin/runtime.hpp"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/win32.handles.hpp"
#include "win32/win32.text.hpp"

namespace dremin {
namespace {

// The full name given by set_current_thread_name, for reports.
thread_local std::string
    t_thread_name;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The thread-description functions exist from Windows 10 1607 on. They are looked up by name
// at first use, so the executable still loads where they are missing; there naming is skipped.
template <typename Fn>
Fn kernel_function(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) {
    return nullptr;
  }
  // GetProcAddress returns a generic function pointer; the signature is the documented one.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

SetThreadDescriptionFn set_thread_description() {
  static const auto fn = kernel_function<SetThreadDescriptionFn>("SetThreadDescription");
  return fn;
}

GetThreadDescriptionFn get_thread_description() {
  static const auto fn = kernel_function<GetThreadDescriptionFn>("GetThreadDescription");
  return fn;
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The fatal-application-exit fail-fast: the process ends at once with no unwinding, no
// handler and no clean-up (what `__fastfail(FAST_FAIL_FATAL_APP_EXIT)` emits).
[[noreturn]] void fail_fast() {
  asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

LONG CALLBACK on_stack_overflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // Runs on the overflowed thread inside the guaranteed reserve: no allocation.
  char line[512];
  const std::string& name = t_thread_name;
  std::snprintf(line, sizeof line, "\nthread '%s' (%lu) has overflowed its stack\n",
                name.empty() ? "<unnamed>" : name.c_str(), GetCurrentThreadId());
  write_stderr(line);
  fail_fast();
}

struct ThreadStart {
  std::string name;
  const std::function<void()>* body;
};

unsigned __stdcall thread_entry(void* argument) {
  const auto* start = static_cast<const ThreadStart*>(argument);
  set_current_thread_name(start->name);
  guarantee_stack_reserve();
  // Exception barrier: nothing may unwind into the C run time. A body that throws simply
  // ends the thread without its result, which the caller sees.
  try {
    (*start->body)();
  } catch (...) {
    return 1;
  }
  return 0;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
  std::string report = "thread '" + current_thread_name() + "' (" +
                       std::to_string(current_thread_id()) + ") panicked at " + where.file_name() +
                       ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                       ":\n";
  report.append(message);
  report += "\n";
  write_stderr(report);
  fail_fast();
}

void set_current_thread_name(std::string_view name) {
  t_thread_name.assign(name);
  if (auto fn = set_thread_description()) {
    fn(GetCurrentThread(), win32::widen(name).c_str());
  }
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) {
    return t_thread_name;
  }
  if (auto fn = get_thread_description()) {
    wchar_t* description = nullptr;
    if (SUCCEEDED(fn(GetCurrentThread(), &description)) && description != nullptr) {
      std::string name = win32::narrow(description);
      LocalFree(description);
      if (!name.empty()) {
        return name;
      }
    }
  }
  return "<unnamed>";
}

unsigned long long current_thread_id() {
  return GetCurrentThreadId();
}

void install_stack_overflow_handler() {
  static const bool installed = AddVectoredExceptionHandler(0, on_stack_overflow) != nullptr;
  (void)installed;
}

void guarantee_stack_reserve(std::size_t bytes) {
  ULONG size = static_cast<ULONG>(bytes);
  SetThreadStackGuarantee(&size);
}

Status run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                                const std::function<void()>& body) {
  ThreadStart start{std::string(name), &body};
  // The size is a reservation: the stack's pages are committed only as the thread uses them.
  const auto raw = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_entry, &start,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (raw == 0) {
    const DWORD code = GetLastError();
    return Error{code != 0 ? win32::system_message(code) : std::string(std::strerror(errno))};
  }
  const win32::KernelHandle thread(reinterpret_cast<HANDLE>(raw));
  WaitForSingleObject(thread.get(), INFINITE);
  return Done{};
}

void exit_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace dremin
