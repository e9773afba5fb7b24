// One instance per user. The application is a GtkApplication whose id is the application's
// identifier: a second start hands over to the running instance, which presents its window,
// and ends. Where there is no session bus to find the running instance by, the web data
// folder's lock keeps two processes from sharing the folder: the one without the lock keeps
// its web data in memory and says so once on standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dremin/log.hpp"
#include "dremin/runtime.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// A start handed over by another (a second start of the application): show its window.
void on_activate(GApplication* application, gpointer /*data*/) {
  guarded([&] {
    GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application));
    if (window != nullptr) {
      gtk_window_present(window);
    }
  });
}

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

// Takes the lock of `folder` (created when missing) for as long as the process lives.
FolderLock lock_folder(const char* folder) {
  if (g_mkdir_with_parents(folder, 0700) != 0) {
    return FolderLock{};
  }
  GCharPtr path{g_build_filename(folder, "instance.lock", nullptr)};
  FolderLock lock{::open(path.get(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (!lock.held() || ::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
    return FolderLock{};
  }
  return lock;
}

}  // namespace

FolderLock::~FolderLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool settle_session_bus() {
  if (session_bus_within_reach()) {
    return true;
  }
  set_own_variable("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress);
  return false;
}

GObjectPtr<GtkApplication> register_instance(const AppConfig& config, bool automation,
                                             bool session_bus) {
  if (!session_bus) {
    // No running instance can be found without a bus; GApplication would only register in
    // this process alone, after looking for the bus.
    log(LogLevel::Debug, "no session bus: " + config.identifier +
                             " runs without handing over to a running instance");
    return nullptr;
  }
  // Tests start several instances at once, each driven by its own automation session.
  const GApplicationFlags flags =
      automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  const char* id = g_application_id_is_valid(config.identifier.c_str()) != FALSE
                       ? config.identifier.c_str()
                       : nullptr;
  auto application =
      adopt(gtk_application_new(id, id != nullptr ? flags : G_APPLICATION_NON_UNIQUE));
  connect(G_APPLICATION(application.get()), "activate", on_activate, nullptr);
  ErrorPtr error;
  GError* raw_error = nullptr;
  const bool registered =
      g_application_register(G_APPLICATION(application.get()), nullptr, &raw_error) != FALSE;
  error.reset(raw_error);
  if (!registered) {
    log(LogLevel::Warning, "cannot register " + config.identifier + " with the session bus (" +
                               (error ? error->message : "no reason given") + "); running alone");
    return nullptr;
  }
  if (g_application_get_is_remote(G_APPLICATION(application.get())) != FALSE) {
    // The running instance presents its window; the message must leave before the process ends.
    g_application_activate(G_APPLICATION(application.get()));
    if (GDBusConnection* bus =
            g_application_get_dbus_connection(G_APPLICATION(application.get()))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    exit_process(0);
  }
  return application;
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const AppConfig& config, FolderLock& lock) {
  GCharPtr data_dir{g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr)};
  GCharPtr cache_dir{g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr)};
  lock = lock_folder(data_dir.get());
  if (!lock.held()) {
    log(LogLevel::Warning, "another instance of " + config.identifier +
                               " holds its web data folder " + data_dir.get() +
                               "; this one keeps its web data in memory only");
    return adopt(webkit_website_data_manager_new_ephemeral());
  }
  return adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                   "base-cache-directory", cache_dir.get(), nullptr)));
}

}  // namespace dremin::gtk
