// The "path" facility: path arithmetic on the page's behalf and the well-known folders of the
// user and of the application (the application's own are named by its identifier).
#include <unistd.h>

#include <array>
#include <filesystem>

#include "core/posix_path.hpp"
#include "gtk/gtk.facility.hpp"

namespace dremin::gtk {
namespace {

using nlohmann::json;

// Constructing a std::string from a null pointer is undefined, so null becomes the empty string.
// Throughout the lookups below, empty means "no such folder", and base_folder turns it into an
// error.
std::string from_glib(const gchar* text) {
  return text != nullptr ? std::string{text} : std::string{};
}

// GLib returns null when the user has no such folder configured, and it owns the string otherwise;
// from_glib handles the first case and copies in the second.
std::string special(GUserDirectory which) {
  return from_glib(g_get_user_special_dir(which));
}

// An empty base stays empty instead of being joined. Otherwise a missing data folder would give a
// path made of the leaf alone, which base_folder could no longer tell from a real folder.
std::string under(const std::string& base, std::string_view leaf) {
  return base.empty() ? std::string{} : posix_path::join({base, std::string{leaf}});
}

// Follows the kernel's link to the running binary, so the answer does not depend on the working
// directory or on how the program was started. If the link cannot be read, the result is empty.
std::string executable_folder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string{} : self.parent_path().string();
}

// The environment variable counts only when it holds an absolute path. Unset, empty or relative,
// it is passed over in favour of `.local/bin` in the home folder.
std::string user_bin_folder() {
  if (const gchar* bin = g_getenv("XDG_BIN_HOME"); bin != nullptr && bin[0] == '/') {
    return bin;
  }
  return under(from_glib(g_get_home_dir()), ".local/bin");
}

// The folder named `name`, or "" when this system has none.
Result<std::string> base_folder(std::string_view name, const std::string& identifier) {
  using Lookup = std::string (*)(const std::string&);
  // The table is built once, on the first call, but each entry is a function that runs on every
  // lookup. The lambdas must stay free of captures to convert to `Lookup`, and the keys are views
  // of string literals, which live as long as the program.
  static const std::map<std::string_view, Lookup> kFolders = {
      {"audio", [](const std::string&) { return special(G_USER_DIRECTORY_MUSIC); }},
      {"cache", [](const std::string&) { return from_glib(g_get_user_cache_dir()); }},
      {"config", [](const std::string&) { return from_glib(g_get_user_config_dir()); }},
      {"data", [](const std::string&) { return from_glib(g_get_user_data_dir()); }},
      {"localData", [](const std::string&) { return from_glib(g_get_user_data_dir()); }},
      {"document", [](const std::string&) { return special(G_USER_DIRECTORY_DOCUMENTS); }},
      {"download", [](const std::string&) { return special(G_USER_DIRECTORY_DOWNLOAD); }},
      {"picture", [](const std::string&) { return special(G_USER_DIRECTORY_PICTURES); }},
      {"public", [](const std::string&) { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }},
      {"video", [](const std::string&) { return special(G_USER_DIRECTORY_VIDEOS); }},
      {"desktop", [](const std::string&) { return special(G_USER_DIRECTORY_DESKTOP); }},
      {"template", [](const std::string&) { return special(G_USER_DIRECTORY_TEMPLATES); }},
      {"resource", [](const std::string&) { return executable_folder(); }},
      {"temp", [](const std::string&) { return from_glib(g_get_tmp_dir()); }},
      {"home", [](const std::string&) { return from_glib(g_get_home_dir()); }},
      {"runtime", [](const std::string&) { return from_glib(g_get_user_runtime_dir()); }},
      {"font", [](const std::string&) { return under(from_glib(g_get_user_data_dir()), "fonts"); }},
      {"executable", [](const std::string&) { return user_bin_folder(); }},
      {"appConfig",
       [](const std::string& id) { return under(from_glib(g_get_user_config_dir()), id); }},
      {"appData",
       [](const std::string& id) { return under(from_glib(g_get_user_data_dir()), id); }},
      {"appLocalData",
       [](const std::string& id) { return under(from_glib(g_get_user_data_dir()), id); }},
      {"appCache",
       [](const std::string& id) { return under(from_glib(g_get_user_cache_dir()), id); }},
      {"appLog",
       [](const std::string& id) {
         // The log folder lies inside the application's data folder: the identifier
         // `org.example.app` gives `org.example.app/logs` below the user's data folder. If that
         // folder is missing, the empty string passes through both calls.
         return under(under(from_glib(g_get_user_data_dir()), id), "logs");
       }},
  };
  const auto found = kFolders.find(name);
  if (found == kFolders.end()) {
    return Error{"unknown folder `" + std::string{name} + "`"};
  }
  std::string folder = found->second(identifier);
  // An empty lookup result ends as an error, so a successful result always holds a non-empty path.
  if (folder.empty()) {
    return Error{"this system has no " + std::string{name} + " folder"};
  }
  return folder;
}

// The base folder is looked up before `path` is judged, so an unknown folder name is reported
// first. Its message is wrapped as a problem with the `directory` argument.
CommandResult resolve_directory(const Call& call) {
  auto directory = call.string_arg("directory");
  if (!directory) return directory.error();
  auto path = call.optional_string_arg("path");
  if (!path) return path.error();
  auto base = base_folder(*directory, call.app.config().identifier);
  if (!base) return call.invalid("directory", base.error().message);
  // A missing `path` and an empty one both mean the folder itself.
  if (!*path || (*path)->empty()) {
    return json(*base);
  }
  // The result stays inside the folder the page asked for.
  if (!posix_path::stays_inside(**path)) {
    return call.invalid("path", "must be relative and stay inside the folder");
  }
  // Only `path` is tested, before the join; the base comes from the lookup table and not from the
  // page.
  return json(posix_path::join({*base, **path}));
}

// Falls back to the root when the working directory cannot be read, for instance because it was
// deleted, so `resolve` still has an absolute starting point.
std::string current_folder() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  return error ? std::string{"/"} : cwd.string();
}

// Turns a function of one string into a command that reads `path`. The result may be of any type
// that json can be built from: `is_absolute` answers with a boolean, the others with strings.
template <typename Apply>
Command on_path(Apply apply) {
  return [apply](const Call& call) -> CommandResult {
    auto path = call.string_arg("path");
    if (!path) return path.error();
    return json(apply(*path));
  };
}

// The list counterpart of on_path, reading `paths`. It takes a plain function pointer, so a lambda
// passed here cannot capture anything.
Command on_paths(std::string (*apply)(const std::vector<std::string>&)) {
  return [apply](const Call& call) -> CommandResult {
    auto paths = call.string_list_arg("paths");
    if (!paths) return paths.error();
    return json(apply(*paths));
  };
}

}  // namespace

std::unique_ptr<Plugin> make_path_facility() {
  std::map<std::string, Command, std::less<>> commands{
      {"resolve_directory", resolve_directory},
      {"normalize", on_path([](const std::string& p) { return posix_path::normalize(p); })},
      {"is_absolute", on_path([](const std::string& p) { return posix_path::is_absolute(p); })},
      {"dirname", on_path([](const std::string& p) { return posix_path::dirname(p); })},
      {"extname", on_path([](const std::string& p) { return posix_path::extname(p); })},
      {"basename",
       [](const Call& call) -> CommandResult {
         auto path = call.string_arg("path");
         if (!path) return path.error();
         auto ext = call.optional_string_arg("ext");
         if (!ext) return ext.error();
         // A missing `ext` is passed on as an empty string, but one of the wrong type has already
         // been refused above.
         return json(posix_path::basename(*path, ext->value_or("")));
       }},
      {"join", on_paths(posix_path::join)},
      {"resolve", on_paths([](const std::vector<std::string>& parts) {
         // The working directory is read on each call and not remembered, so the answer follows a
         // change of directory.
         return posix_path::resolve(current_folder(), parts);
       })},
      {"resolve_external_bin",
       [](const Call& call) -> CommandResult {
         auto name = call.string_arg("path");
         if (!name) return name.error();
         // `path` is still checked, so a malformed call gets an argument error; a well-formed one
         // always ends here.
         return Error{call.request.command + ": this application bundles no external binary `" +
                      *name + "`"};
       }},
  };
  return std::make_unique<CommandTable>("path", "core:path", std::move(commands));
}

}  // namespace dremin::gtk
