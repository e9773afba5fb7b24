// One instance per user. The application is a GtkApplication whose id is the application's
// identifier: a second start hands over to the running instance, which presents its window,
// and ends. The owner of the name is asked before this start registers, and each question has
// a deadline: a program that took the name and does not answer as the application would
// otherwise end every start at once without a word (or hold it for GLib's own call timeout).
// Such an owner is named on standard error and the start runs as a separate instance.
// Where there is no session bus to find the running instance by, the web data
// folder's lock keeps two processes from sharing the folder: the one without the lock keeps
// its web data in memory and says so once on standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "dremin/log.hpp"
#include "dremin/runtime.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// The action through which a second start has the running instance present its window. Only
// the application offers it: a program that merely owns the name does not, even one that is a
// GApplication itself (which would take any activation and show nothing).
constexpr const char* kPresentAction = "present";

// How long the owner of the name has to answer each question. A running instance answers
// from its main loop in milliseconds; one that is still starting answers once its loop runs.
constexpr std::chrono::milliseconds kRunningInstanceDeadline{5000};

void present_active_window(GtkApplication* application) {
  GtkWindow* window = gtk_application_get_active_window(application);
  if (window != nullptr) {
    gtk_window_present(window);
  }
}

// A start handed over by the desktop (the application activated): show its window.
void on_activate(GApplication* application, gpointer /*data*/) {
  guarded([&] { present_active_window(GTK_APPLICATION(application)); });
}

// A start handed over by a second start of the application: show its window.
void on_present(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  guarded([&] { present_active_window(static_cast<GtkApplication*>(application)); });
}

GObjectPtr<GtkApplication> make_application(const char* id, GApplicationFlags flags) {
  auto application = adopt(gtk_application_new(id, flags));
  connect(G_APPLICATION(application.get()), "activate", on_activate, nullptr);
  // The application keeps the action, and with it the connection, for as long as it lives.
  auto present = adopt(g_simple_action_new(kPresentAction, nullptr));
  connect(present.get(), "activate", on_present, application.get());
  g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(present.get()));
  return application;
}

// The object path GApplication exports an application of id `id` at.
std::string object_path_of(const char* id) {
  std::string path = std::string{"/"} + id;
  for (char& c : path) {
    if (c == '.') {
      c = '/';
    } else if (c == '-') {
      c = '_';
    }
  }
  return path;
}

// Calls `method` of the actions of the owner of `id` (never starting one), within the deadline;
// null, with `error` set, without its answer.
GObjectPtr<GVariant> call_actions(GDBusConnection* bus, const char* id, const char* method,
                                  GVariant* parameters, const GVariantType* answer,
                                  ErrorPtr& error) {
  const std::string path = object_path_of(id);
  GError* raw_error = nullptr;
  auto reply = adopt(g_dbus_connection_call_sync(
      bus, id, path.c_str(), "org.gtk.Actions", method, parameters, answer,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(kRunningInstanceDeadline.count()), nullptr,
      &raw_error));
  error.reset(raw_error);
  return reply;
}

enum class Owner : std::uint8_t { None, RunningInstance };

// Asks the owner of `id` on `bus`, if any, to present its window through the application's
// action: None when the name has no owner, RunningInstance once the running instance took
// the action; an error says why the owner is not taken for the application. `application`
// (not registered) adds what the desktop needs to let the window come to the front.
Result<Owner> hand_over(GDBusConnection* bus, GApplication* application, const char* id) {
  ErrorPtr error;
  if (!call_actions(bus, id, "Describe", g_variant_new("(s)", kPresentAction),
                    G_VARIANT_TYPE("((bgav))"), error)) {
    if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) != FALSE ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) != FALSE) {
      return Owner::None;
    }
    return Error{error->message};
  }
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  G_APPLICATION_GET_CLASS(application)->add_platform_data(application, &platform_data);
  if (!call_actions(
          bus, id, "Activate",
          g_variant_new("(s@ava{sv})", kPresentAction,
                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), &platform_data),
          G_VARIANT_TYPE_UNIT, error)) {
    return Error{error->message};
  }
  return Owner::RunningInstance;
}

// Registers `application` on the session bus; false (said on stderr) when it cannot be.
bool register_application(const AppConfig& config, GtkApplication* application) {
  GError* raw_error = nullptr;
  const bool registered =
      g_application_register(G_APPLICATION(application), nullptr, &raw_error) != FALSE;
  const ErrorPtr error{raw_error};
  if (!registered) {
    log(LogLevel::Warning, "cannot register " + config.identifier + " with the session bus (" +
                               (error ? error->message : "no reason given") + "); running alone");
  }
  return registered;
}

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

GObjectPtr<GtkApplication> register_instance(const AppConfig& config, bool automation,
                                             GDBusConnection* session_bus) {
  if (session_bus == nullptr) {
    // No running instance can be found without a bus; GApplication would only register in
    // this process alone, after looking for the bus.
    log(LogLevel::Debug, "no session bus: " + config.identifier +
                             " runs without handing over to a running instance");
    return nullptr;
  }
  const char* id = g_application_id_is_valid(config.identifier.c_str()) != FALSE
                       ? config.identifier.c_str()
                       : nullptr;
  // Tests start several instances at once, each driven by its own automation session.
  if (automation || id == nullptr) {
    auto application = make_application(id, G_APPLICATION_NON_UNIQUE);
    return register_application(config, application.get()) ? std::move(application) : nullptr;
  }
  auto application = make_application(id, G_APPLICATION_DEFAULT_FLAGS);
  Result<Owner> owner = hand_over(session_bus, G_APPLICATION(application.get()), id);
  if (owner && *owner == Owner::None) {
    if (!register_application(config, application.get())) {
      return nullptr;
    }
    if (g_application_get_is_remote(G_APPLICATION(application.get())) == FALSE) {
      return application;
    }
    // Another start took the name between the question and the registration.
    owner = hand_over(session_bus, G_APPLICATION(application.get()), id);
  }
  if (owner && *owner == Owner::RunningInstance) {
    exit_process(0);
  }
  log(LogLevel::Warning,
      config.identifier + " is taken on the session bus by a program that does not answer as " +
          "this application (" + (owner ? std::string{"it left the bus"} : owner.error().message) +
          "); this one runs as a separate instance");
  auto separate = make_application(id, G_APPLICATION_NON_UNIQUE);
  return register_application(config, separate.get()) ? std::move(separate) : nullptr;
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
