// The "path" facility: path arithmetic on the page's behalf and the well-known folders of the
// user and of the application (the application's own are named by its identifier).
#include <filesystem>

#include "core/facility.hpp"
#include "core/posix_path.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// Does path arithmetic for pages and finds well-known folders. A folder name goes through
// base_folder, which asks the backend and, for the application's own folders, adds the identifier;
// an empty string means the folder is missing. This helper passes that emptiness on, so a missing
// base does not turn into a relative path made of the leaf alone. Most text commands are plain
// functions wrapped by on_path or on_paths, which read the argument and report a bad one.
std::string under(const std::string& base, std::string_view leaf) {
  return base.empty() ? std::string{} : posix_path::join({base, std::string{leaf}});
}

// The folder named `name`, or "" when this system has none.
Result<std::string> base_folder(const Backend& backend, std::string_view name,
                                const std::string& identifier) {
  // Both tables are built once, on first use. Their string_view keys point at literals, which live
  // as long as the program.
  static const std::map<std::string_view, Folder> kUserFolders = {
      {"audio", Folder::Audio},         {"cache", Folder::Cache},
      {"config", Folder::Config},       {"data", Folder::Data},
      {"localData", Folder::LocalData}, {"document", Folder::Document},
      {"download", Folder::Download},   {"picture", Folder::Picture},
      {"public", Folder::Public},       {"video", Folder::Video},
      {"desktop", Folder::Desktop},     {"template", Folder::Template},
      {"resource", Folder::Resource},   {"temp", Folder::Temp},
      {"home", Folder::Home},           {"runtime", Folder::Runtime},
      {"font", Folder::Font},           {"executable", Folder::Executable},
  };
  // The application's own folders, named by its identifier under a user folder.
  static const std::map<std::string_view, std::pair<Folder, std::string_view>> kAppFolders = {
      {"appConfig", {Folder::Config, ""}},  {"appData", {Folder::Data, ""}},
      {"appLocalData", {Folder::Data, ""}}, {"appCache", {Folder::Cache, ""}},
      {"appLog", {Folder::Data, "logs"}},
  };
  std::string folder;
  if (const auto user = kUserFolders.find(name); user != kUserFolders.end()) {
    folder = backend.folder(user->second);
  } else if (const auto own = kAppFolders.find(name); own != kAppFolders.end()) {
    // With the identifier "demo" and a data folder of "/d", "appData" and "appLocalData" both give
    // "/d/demo", and "appLog" gives "/d/demo/logs".
    folder = under(backend.folder(own->second.first), identifier);
    if (!own->second.second.empty()) {
      folder = under(folder, own->second.second);
    }
  } else {
    return Error{"unknown folder `" + std::string{name} + "`"};
  }
  // One test covers both branches, because `under` returns an empty string for an empty base
  // however many leaves are added.
  if (folder.empty()) {
    return Error{"this system has no " + std::string{name} + " folder"};
  }
  return folder;
}

CommandResult resolve_directory(const FacilityCall& call) {
  auto directory = call.string_arg("directory");
  if (!directory) return directory.error();
  auto path = call.optional_string_arg("path");
  if (!path) return path.error();
  auto base = base_folder(call.app.backend(), *directory, call.app.config().identifier);
  // Unknown and missing folders are both reported as a bad `directory` argument, with the reason
  // from base_folder inside.
  if (!base) return call.invalid("directory", base.error().message);
  const std::optional<std::string>& relative = *path;
  // An absent path and an empty one mean the same: the page gets the folder itself.
  if (!relative.has_value() || relative->empty()) {
    return json(*base);
  }
  // The result stays inside the folder the page asked for.
  if (!posix_path::stays_inside(*relative)) {
    return call.invalid("path", "must be relative and stay inside the folder");
  }
  // The join comes after the check, which looks at the page's part alone.
  return json(posix_path::join({*base, *relative}));
}

std::string current_folder() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  // The working directory can be unreadable, for example after it was deleted. Falling back to "/"
  // still gives `resolve` an absolute base.
  return error ? std::string{"/"} : cwd.string();
}

// A command on one path (a plain function: every such command shares one body).
FacilityCommand on_path(json (*apply)(const std::string&)) {
  // The function pointer is captured by value, so the command stays usable after this call
  // returns. Only lambdas without captures convert to such a pointer.
  return [apply](const FacilityCall& call) -> CommandResult {
    auto path = call.string_arg("path");
    if (!path) return path.error();
    return apply(*path);
  };
}

// The list counterpart of on_path. Here the function returns a string, while on_path's returns
// json because is_absolute answers with a boolean.
FacilityCommand on_paths(std::string (*apply)(const std::vector<std::string>&)) {
  return [apply](const FacilityCall& call) -> CommandResult {
    auto paths = call.string_list_arg("paths");
    if (!paths) return paths.error();
    return json(apply(*paths));
  };
}

}  // namespace

std::unique_ptr<Facility> make_path_facility(Application& app) {
  CommandMap commands{
      {"resolve_directory", resolve_directory},
      {"normalize", on_path([](const std::string& p) -> json { return posix_path::normalize(p); })},
      {"is_absolute",
       on_path([](const std::string& p) -> json { return posix_path::is_absolute(p); })},
      {"dirname", on_path([](const std::string& p) -> json { return posix_path::dirname(p); })},
      {"extname", on_path([](const std::string& p) -> json { return posix_path::extname(p); })},
      {"basename",
       [](const FacilityCall& call) -> CommandResult {
         // Written out by hand because it takes a second argument; without `ext`, an empty suffix
         // is passed.
         auto path = call.string_arg("path");
         if (!path) return path.error();
         auto ext = call.optional_string_arg("ext");
         if (!ext) return ext.error();
         return json(posix_path::basename(*path, ext->value_or("")));
       }},
      {"join", on_paths(posix_path::join)},
      {"resolve", on_paths([](const std::vector<std::string>& parts) {
         // The working directory is read on each call and not at registration, so later changes to
         // it are followed.
         return posix_path::resolve(current_folder(), parts);
       })},
      {"resolve_external_bin",
       [](const FacilityCall& call) -> CommandResult {
         // The argument is read only to name it in the answer: a missing one is an argument error,
         // and any string gets the refusal below.
         auto name = call.string_arg("path");
         if (!name) return name.error();
         return Error{call.request.command + ": this application bundles no external binary `" +
                      *name + "`"};
       }},
  };
  return std::make_unique<CommandTable>(app, "path", std::move(commands));
}

}  // namespace dremin
