// Which session bus a run uses. A bus is used only once it has answered: the accessibility
// bridge (as GTK starts), the single instance and WebKit all wait on it without a bound of
// their own, so a bus that accepts connections and then says nothing would keep the window
// from ever appearing. The connection made to ask is GLib's shared one, which GApplication
// goes on to use, so a bus that answers costs the start nothing it did not cost before.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "dremin/log.hpp"
#include "dremin/runtime.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// Whether GLib can find a session bus or launch one: an address in the environment, the bus
// socket in the user's runtime folder, or dbus-launch to ask. Without any of them the search
// for the bus, by GLib and by libdbus alike, ends in a fork of the whole process (several
// milliseconds each at start) that finds nothing.
bool session_bus_within_reach() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    return true;
  }
  const GCharPtr socket{g_build_filename(g_get_user_runtime_dir(), "bus", nullptr)};
  if (g_file_test(socket.get(), G_FILE_TEST_EXISTS) != FALSE) {
    return true;
  }
  return GCharPtr{g_find_program_in_path("dbus-launch")} != nullptr;
}

// An address of a transport no D-Bus library has: GLib and libdbus refuse it as they read it,
// with no search and no fork. Left unset, the bus was looked for three times before the web
// process started (the accessibility bridge as GTK starts, a proxy of the first web view, and
// WebKit asking for the accessibility bus as it launches the web process).
constexpr const char* kNoBusAddress = "disabled:";

// The connection as the asking thread left it, shared by that thread and the start-up waiting
// for it: whichever lets go last frees it, so the start-up can stop waiting at any time.
struct BusAnswer {
  std::mutex mutex;
  std::condition_variable settled;
  bool done = false;
  GObjectPtr<GDBusConnection> bus;
  ErrorPtr error;
  GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
};

// GLib's shared connection to the session bus, once the bus has authenticated it and answered
// its first call within `deadline`, or why there is none. The connection is made on a thread
// of its own so that the start-up can stop waiting: GLib waits for the authentication without
// a bound (the cancel at the deadline ends that wait) and for the first call's answer for its
// own call timeout, after which a thread left behind ends and drops what it got.
Result<GObjectPtr<GDBusConnection>> connect_within(std::chrono::seconds deadline) {
  auto answer = std::make_shared<BusAnswer>();
  try {
    std::thread{[answer] {
      set_current_thread_name("session bus");
      guarantee_stack_reserve();
      GError* raw_error = nullptr;
      GDBusConnection* bus =
          g_bus_get_sync(G_BUS_TYPE_SESSION, answer->cancellable.get(), &raw_error);
      const std::scoped_lock lock{answer->mutex};
      answer->bus = adopt(bus);
      answer->error.reset(raw_error);
      answer->done = true;
      answer->settled.notify_one();
    }}.detach();
  } catch (const std::system_error& error) {
    return Error{std::string{"no thread to connect with ("} + error.what() + ")"};
  }
  std::unique_lock lock{answer->mutex};
  if (!answer->settled.wait_for(lock, deadline, [&] { return answer->done; })) {
    g_cancellable_cancel(answer->cancellable.get());
    return Error{"it did not answer within " + std::to_string(deadline.count()) + " s"};
  }
  if (!answer->bus) {
    return Error{answer->error ? answer->error->message : "no reason given"};
  }
  return std::move(answer->bus);
}

}  // namespace

GObjectPtr<GDBusConnection> settle_session_bus() {
  if (!session_bus_within_reach()) {
    set_own_variable("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress);
    return nullptr;
  }
  auto bus = connect_within(kSessionBusDeadline);
  if (bus) {
    return std::move(bus).value();
  }
  // Nothing else looks for the bus in this run: the address leads nowhere and the
  // accessibility bridge stays off; launched programs still get the address the app was given.
  override_own_variable("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress);
  set_own_variable("NO_AT_BRIDGE", "1");
  log(LogLevel::Warning, "the session bus cannot be used (" + bus.error().message +
                             "); running without it: no accessibility bridge, no hand-over "
                             "to a running instance");
  return nullptr;
}

}  // namespace dremin::gtk
