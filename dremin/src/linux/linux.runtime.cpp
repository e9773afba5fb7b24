// Process and thread facilities on Linux: thread names through pthread_setname_np (the
// kernel keeps 15 bytes, so the full name is also kept here for reports; the main thread's
// kernel name is the process's own and is left alone), a stack-overflow
// report from a SIGSEGV handler on an alternate signal stack, and termination by abort().
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "dremin/runtime.hpp"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace dremin {
namespace {

// Per-thread state that the fault handler reads, so it cannot live in an object of ours.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The full name of each thread, for reports; fixed-size so the signal handler can read it.
thread_local std::array<char, 64> t_thread_name{};
// The guard region of this thread's stack, to tell an overflow from any other fault.
thread_local char* t_guard_low = nullptr;
thread_local char* t_guard_high = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void write_all(int fd, const char* data, std::size_t size) {
  std::span<const char> rest{data, size};
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    rest = rest.subspan(static_cast<std::size_t>(written));
  }
}

// Formats a number without allocation (async-signal-safe).
std::size_t format_unsigned(unsigned long long value, char* out) {
  std::array<char, 24> digits{};
  std::size_t count = 0;
  while (count == 0 || value != 0) {
    digits.at(count++) = static_cast<char>('0' + (value % 10));
    value /= 10;
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = digits.at(count - 1 - i);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  }
  return count;
}

const char* thread_name_or_unknown() {
  return t_thread_name[0] != '\0' ? t_thread_name.data() : "<unnamed>";
}

void record_guard_region() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) {
    return;
  }
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard_size = 0;
  pthread_attr_getstack(&attr, &stack_low, &stack_size);
  pthread_attr_getguardsize(&attr, &guard_size);
  pthread_attr_destroy(&attr);
  auto* low = static_cast<char*>(stack_low);
  // The main thread's guard is the kernel's gap below the stack; one page is enough to
  // recognise it, since an overflow faults at the first address below the limit.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t guard = guard_size > 0 ? guard_size : page;
  t_guard_low = low - guard;   // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  t_guard_high = low + guard;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
}

void on_fault(int signal_number, siginfo_t* info, void* /*context*/) {
  auto* address = static_cast<char*>(info->si_addr);
  if (t_guard_low != nullptr && address >= t_guard_low && address < t_guard_high) {
    std::array<char, 256> line{};
    std::size_t used = 0;
    auto append = [&](const char* text) {
      const std::size_t length = std::min(std::strlen(text), line.size() - used);
      std::memcpy(std::span{line}.subspan(used).data(), text, length);
      used += length;
    };
    append("\nthread '");
    append(thread_name_or_unknown());
    append("' (");
    std::array<char, 24> id{};
    id.at(format_unsigned(static_cast<unsigned long long>(syscall(SYS_gettid)), id.data())) = '\0';
    append(id.data());
    append(") has overflowed its stack\nfatal runtime error: stack overflow\n");
    write_all(STDERR_FILENO, line.data(), used);
  }
  // Hand the signal back to the default action (a core dump and the signal's exit status).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  static_cast<void>(raise(signal_number));  // the default action ends the process
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  const std::size_t length = std::min(name.size(), t_thread_name.size() - 1);
  std::memcpy(t_thread_name.data(), name.data(), length);
  t_thread_name.at(length) = '\0';
  // The main thread's kernel name is the process's name, which ps, top, pgrep and killall
  // show and match: it keeps the executable's name, and the name given is for reports only.
  if (syscall(SYS_gettid) == getpid()) {
    return;
  }
  // The kernel keeps 15 bytes and a terminator.
  std::array<char, 16> short_name{};
  std::memcpy(short_name.data(), name.data(), std::min(name.size(), short_name.size() - 1));
  pthread_setname_np(pthread_self(), short_name.data());
}

std::string current_thread_name() {
  if (t_thread_name[0] != '\0') {
    return t_thread_name.data();
  }
  std::array<char, 16> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) == 0 && name[0] != '\0') {
    return name.data();
  }
  return "<unnamed>";
}

unsigned long long current_thread_id() {
  return static_cast<unsigned long long>(syscall(SYS_gettid));
}

void install_stack_overflow_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    return true;
  }();
  (void)installed;
}

void guarantee_stack_reserve(std::size_t bytes) {
  // On Linux the reserve is an alternate signal stack of its own, so the report runs even
  // when the thread's stack is exhausted. It lives as long as the thread (threads of ours
  // end with the process or after their one job), so it is never unmapped.
  const std::size_t size = std::max<std::size_t>(bytes, static_cast<std::size_t>(MINSIGSTKSZ));
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    return;
  }
  stack_t alternate{};
  alternate.ss_sp = memory;
  alternate.ss_size = size;
  sigaltstack(&alternate, nullptr);
  record_guard_region();
}

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
  std::string report = "thread '" + current_thread_name() + "' (" +
                       std::to_string(current_thread_id()) + ") panicked at " + where.file_name() +
                       ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                       ":\n" + std::string{message} + "\n";
  write_all(STDERR_FILENO, report.data(), report.size());
  // Fail fast: no unwinding, no atexit handlers, no core dump file left behind.
  struct rlimit no_core {};
  setrlimit(RLIMIT_CORE, &no_core);
  std::abort();
}

Status run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                                const std::function<void()>& body) {
  struct Job {
    std::string name;
    const std::function<void()>* body;
  } job{std::string{name}, &body};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack is reserved address space; pages are committed as the thread touches them.
  if (const int error = pthread_attr_setstacksize(&attr, stack_bytes); error != 0) {
    pthread_attr_destroy(&attr);
    return Error{std::strerror(error)};
  }
  pthread_t thread{};
  const int error = pthread_create(
      &thread, &attr,
      [](void* argument) -> void* {
        const auto* job_ptr = static_cast<const Job*>(argument);
        set_current_thread_name(job_ptr->name);
        guarantee_stack_reserve();
        (*job_ptr->body)();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    return Error{std::string{std::strerror(error)} + " (os error " + std::to_string(error) + ")"};
  }
  pthread_join(thread, nullptr);
  return Done{};
}

[[noreturn]] void exit_process(int code) {
  static_cast<void>(std::fflush(nullptr));  // what cannot be flushed now is lost either way
#ifdef __SANITIZE_ADDRESS__
  // _Exit skips the atexit handler that runs LeakSanitizer: run its check here instead, so a
  // sanitizer build still reports leaks (and ends with LeakSanitizer's status when it finds any).
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

}  // namespace dremin
