// Process and thread facilities that the shell and an application's start-up rely on:
// thread names, the stack-overflow report, fail-fast termination and threads with a
// reserved stack. Each platform backend implements these in its own runtime file.
#pragma once

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "dremin/result.hpp"

namespace dremin {

// Bytes kept in reserve on a thread so that a stack-overflow report can still be written.
inline constexpr std::size_t kStackOverflowReserve = 20'480;

// Writes one report to standard error (thread name and id, source position, message) and
// ends the process at once through the platform's fail-fast mechanism: no unwinding, no
// clean-up, no atexit handlers.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Names the calling thread as the operating system sees it. The full name is also kept for
// reports, so a name longer than the system allows is still reported whole. On Linux the main
// thread's system name is the process's name, so there the name of the main thread is kept
// for reports only and the process keeps its executable's name.
void set_current_thread_name(std::string_view name);

// The name given to the calling thread with set_current_thread_name, or the system's name.
std::string current_thread_name();

// A number that identifies the calling thread in reports.
unsigned long long current_thread_id();

// Installs, once per process, the handler that reports a stack overflow on any thread
// (thread name and id) on standard error before the process ends.
void install_stack_overflow_handler();

// Keeps kStackOverflowReserve bytes of the calling thread's stack (or an alternate stack)
// for the overflow report. Called on every thread that the program starts itself.
void guarantee_stack_reserve(std::size_t bytes = kStackOverflowReserve);

// Runs `body` on a new thread with `stack_bytes` of reserved (not committed) stack and waits
// for it to end. The new thread is named `name` and gets the stack reserve before `body`
// runs. The error is the operating system's description of why the thread could not be
// created.
[[nodiscard]] Status run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                                              const std::function<void()>& body);

// Ends the process with `code` without running any clean-up of the program's own (the
// event loop's exit path, and the configuration thread's failure exit use this).
[[noreturn]] void exit_process(int code);

}  // namespace dremin
