// The "path" facility: path arithmetic on the page's behalf and the well-known folders of the
// user and of the application (the application's own are named by its identifier).
#include <filesystem>

#include "core/facility.hpp"
#include "core/path_rules.hpp"

namespace dremin {
namespace {

using nlohmann::json;

// An empty base means the system lacks the folder. It is passed on as empty, because joining the
// leaf to it would yield a relative path that looks like a real result.
std::string under(const PathRules& rules, const std::string& base, std::string_view leaf) {
  return base.empty() ? std::string{} : rules.join({base, std::string{leaf}});
}

// The folder named `name`, or "" when this system has none.
Result<std::string> base_folder(Application& app, std::string_view name) {
  // Built once, on the first call. The string_view keys point at literals, which live as long as
  // the program; a key made from a temporary string would dangle. Names match exactly, including
  // case.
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
  // The application's own folders, named by its identifier under a user folder. Its logs are
  // kept with the data that stays on this machine (on Linux that is its data folder).
  static const std::map<std::string_view, std::pair<Folder, std::string_view>> kAppFolders = {
      {"appConfig", {Folder::Config, ""}},       {"appData", {Folder::Data, ""}},
      {"appLocalData", {Folder::LocalData, ""}}, {"appCache", {Folder::Cache, ""}},
      {"appLog", {Folder::LocalData, "logs"}},
  };
  const Backend& backend = app.backend();
  const PathRules& rules = app.path_rules();
  std::string folder;
  // No name is in both tables, so the order of the two lookups does not affect the result.
  if (const auto user = kUserFolders.find(name); user != kUserFolders.end()) {
    folder = backend.folder(user->second);
  } else if (const auto own = kAppFolders.find(name); own != kAppFolders.end()) {
    // With a local data folder of /home/u/.local/share and the identifier org.example.app, appLog
    // first becomes /home/u/.local/share/org.example.app and then, with its leaf,
    // /home/u/.local/share/org.example.app/logs. The other entries have an empty leaf and stop
    // after the first step.
    folder = under(rules, backend.folder(own->second.first), app.config().identifier);
    if (!own->second.second.empty()) {
      folder = under(rules, folder, own->second.second);
    }
  } else {
    return Error{"unknown folder `" + std::string{name} + "`"};
  }
  // One test serves both tables, since under keeps an empty base empty. Callers can therefore rely
  // on a successful result not being an empty string.
  if (folder.empty()) {
    return Error{"this system has no " + std::string{name} + " folder"};
  }
  return folder;
}

// Answers a well-known folder, or a path below it when `path` is given. An unknown folder name and
// a folder this system lacks are both reported as a fault of the `directory` argument.
CommandResult resolve_directory(const FacilityCall& call) {
  auto directory = call.string_arg("directory");
  if (!directory) return directory.error();
  auto path = call.optional_string_arg("path");
  if (!path) return path.error();
  auto base = base_folder(call.app, *directory);
  if (!base) return call.invalid("directory", base.error().message);
  const std::optional<std::string>& relative = *path;
  // A missing path and an empty one mean the same: the folder itself.
  if (!relative.has_value() || relative->empty()) {
    return json(*base);
  }
  // The result stays inside the folder the page asked for.
  const PathRules& rules = call.app.path_rules();
  // Has to come before the join: `../x` under /home/u/docs would lead to /home/u/x, outside the
  // folder that was asked for.
  if (!rules.stays_inside(*relative)) {
    return call.invalid("path", "must be relative and stay inside the folder");
  }
  return json(rules.join({*base, *relative}));
}

// The working directory can be unreadable, for instance after it was deleted. The error_code
// overload avoids an exception then, and "/" gives resolve a base to work from.
std::string current_folder() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  if (error) {
    return "/";
  }
  // The text is kept in a named variable because both iterators below must come from the same
  // string. They copy it unit by unit, as a u8string does not convert to std::string.
  const std::u8string text = cwd.u8string();  // UTF-8 on every system
  return {text.begin(), text.end()};
}

// A command on one path, answered by the system's rules.
template <typename Answer>
FacilityCommand on_path(Answer answer) {
  // The answer is captured by copy because the returned command outlives this call. The rules are
  // fetched from the application each time the command runs.
  return [answer](const FacilityCall& call) -> CommandResult {
    auto path = call.string_arg("path");
    if (!path) return path.error();
    return json(answer(call.app.path_rules(), *path));
  };
}

// The counterpart of on_path for commands that take a list of strings under `paths`. The answer
// gets the whole list in the page's order and must return something json can be built from.
template <typename Answer>
FacilityCommand on_paths(Answer answer) {
  return [answer](const FacilityCall& call) -> CommandResult {
    auto paths = call.string_list_arg("paths");
    if (!paths) return paths.error();
    return json(answer(call.app.path_rules(), *paths));
  };
}

using Paths = std::vector<std::string>;

}  // namespace

// Most entries differ only in the rule they apply, so on_path and on_paths read the argument and
// wrap the answer for them. Commands with other arguments or replies have their own function.
std::unique_ptr<Facility> make_path_facility(Application& app) {
  CommandMap commands{
      {"resolve_directory", resolve_directory},
      {"normalize",
       on_path([](const PathRules& r, const std::string& p) { return r.normalize(p); })},
      {"is_absolute",
       on_path([](const PathRules& r, const std::string& p) { return r.is_absolute(p); })},
      {"dirname", on_path([](const PathRules& r, const std::string& p) { return r.dirname(p); })},
      {"extname", on_path([](const PathRules& r, const std::string& p) { return r.extname(p); })},
      {"basename",
       [](const FacilityCall& call) -> CommandResult {
         auto path = call.string_arg("path");
         if (!path) return path.error();
         // The optional second argument is why this entry does not go through on_path. A missing
         // `ext` is passed to the rules as an empty string.
         auto ext = call.optional_string_arg("ext");
         if (!ext) return ext.error();
         return json(call.app.path_rules().basename(*path, ext->value_or("")));
       }},
      {"join", on_paths([](const PathRules& r, const Paths& parts) { return r.join(parts); })},
      {"resolve", on_paths([](const PathRules& r, const Paths& parts) {
         // The working directory is read on each call, so a change of it while the application
         // runs is taken into account.
         return r.resolve(current_folder(), parts);
       })},
      {"resolve_external_bin",
       [](const FacilityCall& call) -> CommandResult {
         // This command ends in an error whatever the name is. The argument is still read first,
         // so a malformed call is told about its argument instead.
         auto name = call.string_arg("path");
         if (!name) return name.error();
         return Error{call.request.command + ": this application bundles no external binary `" +
                      *name + "`"};
       }},
  };
  return std::make_unique<CommandTable>(app, "path", std::move(commands));
}

}  // namespace dremin
