// The opener's platform calls on Linux, through GIO: default handlers come from the desktop's
// scheme and MIME associations, files are shown through the file manager's D-Bus interface.
// Nothing here builds or runs a command line.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>
#include <set>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

using Finished = OpenFinished;

// Takes ownership of `error`, which may be null. The message is copied into the returned string
// before `owned` frees it.
std::string take_error(GError* error) {
  const ErrorPtr owned{error};
  return owned ? owned->message : "unknown error";
}

GObjectPtr<GAppLaunchContext> launch_context() {
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = GObjectPtr<GAppLaunchContext>{
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))};
  } else {
    context = adopt(g_app_launch_context_new());
  }
  // Runs for both kinds of context, so a launched program does not inherit the variables this run
  // set for itself, such as a replaced session bus address.
  keep_own_variables_out(context.get());
  return context;
}

// The application `program` names: a desktop entry id ("firefox" or "firefox.desktop") or the
// file name of an application's executable.
GObjectPtr<GAppInfo> find_application(const std::string& program) {
  // Only the id comparison uses the completed name: "firefox" is looked up as "firefox.desktop",
  // and "firefox.desktop" stays as it is. The executable is compared with `program` unchanged.
  const std::string id = program.ends_with(".desktop") ? program : program + ".desktop";
  GList* all = g_app_info_get_all();
  GAppInfo* chosen = nullptr;
  for (GList* item = all; item != nullptr && chosen == nullptr; item = item->next) {
    auto* info = G_APP_INFO(item->data);
    const char* info_id = g_app_info_get_id(info);
    const char* executable = g_app_info_get_executable(info);
    // Only the last path component counts: an entry running "/usr/bin/firefox" matches the program
    // "firefox", while a full path given as `program` does not match it.
    const GCharPtr executable_name{executable != nullptr ? g_path_get_basename(executable)
                                                         : nullptr};
    if ((info_id != nullptr && id == info_id) ||
        (executable_name && program == executable_name.get())) {
      // The list drops its reference to each entry when it is freed below, so the chosen one needs
      // a reference of its own.
      chosen = G_APP_INFO(g_object_ref(info));
    }
  }
  g_list_free_full(all, g_object_unref);
  return GObjectPtr<GAppInfo>{chosen};
}

// State of one asynchronous launch. GIO carries it as a raw pointer from `release()` until the
// callback takes it back into a unique_ptr.
struct Launch {
  std::string uri;
  Finished done;
  GObjectPtr<GAppInfo> application;  // null for the default handler
};

// `error` is read, and freed through take_error, only on failure. `launch` stays alive until
// `done` has returned.
void finish_launch(std::unique_ptr<Launch> launch, gboolean ok, GError* error) {
  if (ok != FALSE) {
    launch->done(Done{});
  } else {
    launch->done(Error{"Failed to open " + launch->uri + ": " + take_error(error)});
  }
}

void on_default_launched(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  guarded([&] {
    std::unique_ptr<Launch> launch{static_cast<Launch*>(data)};
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &error);
    finish_launch(std::move(launch), ok, error);
  });
}

void on_application_launched(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  guarded([&] {
    std::unique_ptr<Launch> launch{static_cast<Launch*>(data)};
    GError* error = nullptr;
    // The finish call needs the application that started the launch, which is why Launch holds a
    // reference to it.
    const gboolean ok = g_app_info_launch_uris_finish(launch->application.get(), result, &error);
    finish_launch(std::move(launch), ok, error);
  });
}

// ---- showing files ----

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// After 10 seconds without a reply the call fails, and on_items_shown opens the containing folders
// instead.
constexpr int kFileManagerTimeoutMs = 10'000;

// One reveal request, handed from callback to callback. It keeps the paths until the end because
// the fallback may still need them after the D-Bus call.
struct Reveal {
  std::vector<std::string> paths;
  Finished done;
};

std::string file_uri_of(const std::string& absolute_path) {
  GError* error = nullptr;
  const GCharPtr uri{g_filename_to_uri(absolute_path.c_str(), nullptr, &error)};
  const ErrorPtr failure{error};
  return uri ? std::string{uri.get()} : std::string{};
}

void launch_uri(const std::string& uri, const std::optional<std::string>& program, Finished done) {
  auto context = launch_context();
  auto launch = std::make_unique<Launch>(Launch{uri, std::move(done), nullptr});
  if (!program) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr,
                                            on_default_launched, launch.release());
    return;
  }
  launch->application = find_application(*program);
  if (!launch->application) {
    // Here `done` runs before launch_uri returns; a launch that was started reports later, from
    // its callback.
    launch->done(Error{"Failed to open " + uri + ": no application `" + *program +
                       "` is known to the desktop"});
    return;
  }
  GList uris{const_cast<char*>(launch->uri.c_str()), nullptr, nullptr};  // NOLINT: GIO only reads
  // Read before the call below, because the order in which arguments are evaluated is unspecified
  // and `launch` is null once released.
  GAppInfo* application = launch->application.get();
  g_app_info_launch_uris_async(application, &uris, context.get(), nullptr, on_application_launched,
                               launch.release());
}

// Without a file manager service: open each containing folder with its default handler.
void open_folders(std::vector<std::string> folders, Finished done) {
  if (folders.empty()) {
    done(Done{});
    return;
  }
  const std::string folder = folders.front();
  folders.erase(folders.begin());
  // One folder at a time: for "/a" and "/b", the callback of "/a" starts "/b", and its callback
  // finds the list empty and reports success. The first failure ends the chain, so later folders
  // stay unopened and `done` runs once.
  launch_uri(file_uri_of(folder), std::nullopt,
             [rest = std::move(folders), done = std::move(done)](Status opened) mutable {
               if (!opened) {
                 done(std::move(opened));
               } else {
                 open_folders(std::move(rest), std::move(done));
               }
             });
}

void fall_back(std::unique_ptr<Reveal> reveal) {
  // The set merges files that share a folder: "/a/x" and "/a/y" open "/a" once.
  std::set<std::string> folders;
  for (const std::string& path : reveal->paths) {
    const GCharPtr parent{g_path_get_dirname(path.c_str())};
    folders.insert(parent.get());
  }
  open_folders({folders.begin(), folders.end()}, std::move(reveal->done));
}

void on_items_shown(GObject* source, GAsyncResult* result, gpointer data) {
  guarded([&] {
    std::unique_ptr<Reveal> reveal{static_cast<Reveal*>(data)};
    GError* error = nullptr;
    const auto reply =
        adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    const ErrorPtr failure{error};
    // No reply covers a missing service, a refused call and a timeout alike. The reply's content
    // is not examined.
    if (!reply) {
      fall_back(std::move(reveal));
      return;
    }
    reveal->done(Done{});
  });
}

void on_session_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  guarded([&] {
    std::unique_ptr<Reveal> reveal{static_cast<Reveal*>(data)};
    GError* error = nullptr;
    auto bus = adopt(g_bus_get_finish(result, &error));
    const ErrorPtr failure{error};
    if (!bus) {
      fall_back(std::move(reveal));
      return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& path : reveal->paths) {
      // The address is copied into the builder, so the temporary string may end with this
      // statement.
      g_variant_builder_add(&uris, "s", file_uri_of(path).c_str());
    }
    // The same name serves as bus name and interface. "(ass)" is an array of strings followed by
    // one string; building it consumes `uris`, so the builder needs no clearing.
    g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName,
                           "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, on_items_shown,
                           reveal.release());
  });
}

}  // namespace

void GtkBackend::open_uri(const std::string& uri, const std::optional<std::string>& program,
                          OpenFinished done) {
  launch_uri(uri, program, std::move(done));
}

// Returns at once. The session bus is fetched first, then the file manager is asked; failure at
// either step leads to fall_back. The paths are copied because the work outlasts this call.
void GtkBackend::reveal_items(const std::vector<std::string>& paths, OpenFinished done) {
  auto reveal = std::make_unique<Reveal>(Reveal{paths, std::move(done)});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reveal.release());  // the callback's
}

std::string GtkBackend::file_uri(const std::string& absolute_path) const {
  return file_uri_of(absolute_path);
}

}  // namespace dremin::gtk
