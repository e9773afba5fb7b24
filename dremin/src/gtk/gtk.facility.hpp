// The built-in facilities on GTK (app, event, image, menu, path, resources, tray, webview,
// window) and what they share: a command table, argument readers with the shell's error
// texts, and the answer for a command that this platform cannot offer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/plugin.hpp"
#include "dremin/result.hpp"
#include "gtk/gtk.app.hpp"

namespace dremin::gtk {

// Adds every built-in facility that the application did not register under the same name.
void add_builtin_facilities(std::map<std::string, std::unique_ptr<Plugin>>& plugins);

// The GTK application behind a facility's AppHandle (the only kind this backend makes).
GtkApp& gtk_app(AppHandle& app);

// One call as a facility's command sees it.
struct Call {
  std::string_view command;  // the command's own name ("title")
  CommandRequest& request;
  GtkApp& app;

  // Argument readers. Errors are the page's reply texts:
  // "invalid args `key` for command `command`: ...".
  [[nodiscard]] Result<nlohmann::json> arg(std::string_view key) const;
  [[nodiscard]] Result<std::optional<nlohmann::json>> optional_arg(std::string_view key) const;
  [[nodiscard]] Result<std::string> string_arg(std::string_view key) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_string_arg(std::string_view key) const;
  [[nodiscard]] Result<bool> bool_arg(std::string_view key) const;
  [[nodiscard]] Result<double> number_arg(std::string_view key) const;
  [[nodiscard]] Result<std::vector<std::string>> string_list_arg(std::string_view key) const;
  [[nodiscard]] Error invalid(std::string_view key, std::string_view inner) const;

  // The window named by the optional `label` argument, else the calling window.
  [[nodiscard]] Result<WindowState*> target_window() const;
};

// A command answers now (a value or an error), or returns std::nullopt after it has kept
// the reply channel to answer later.
using CommandResult = std::optional<Result<nlohmann::json>>;
using Command = std::function<CommandResult(const Call&)>;

// A facility made of a table of commands. A command that the facility's namespace defines
// but this table lacks answers "<key> is not supported on this platform"; a name that the
// namespace does not define is not handled (the dispatcher answers "Command ... not found").
class CommandTable : public Plugin {
 public:
  CommandTable(std::string name, std::string namespace_key,
               std::map<std::string, Command, std::less<>> commands)
      : name_(std::move(name)),
        namespace_key_(std::move(namespace_key)),
        commands_(std::move(commands)) {}
  [[nodiscard]] std::string name() const override { return name_; }
  bool handle(std::string_view command, CommandRequest& request, AppHandle& app) override;

 private:
  std::string name_;
  std::string namespace_key_;
  std::map<std::string, Command, std::less<>> commands_;
};

std::string unsupported_message(std::string_view key);

// Facility factories, one per file.
std::unique_ptr<Plugin> make_app_facility();
std::unique_ptr<Plugin> make_event_facility();
std::unique_ptr<Plugin> make_image_facility();
std::unique_ptr<Plugin> make_menu_facility();
std::unique_ptr<Plugin> make_path_facility();
std::unique_ptr<Plugin> make_resources_facility();
std::unique_ptr<Plugin> make_tray_facility();
std::unique_ptr<Plugin> make_webview_facility();
std::unique_ptr<Plugin> make_window_facility();

// Values that several facilities hand out by id (images now; menus and trays would join).
// Ids are never reused within a process.
class ResourceTable {
 public:
  static ResourceTable& instance();
  std::uint32_t add(std::shared_ptr<void> resource, std::string kind);
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t id, std::string_view kind) const {
    const auto found = resources_.find(id);
    if (found == resources_.end() || found->second.kind != kind) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(found->second.value);
  }
  bool close(std::uint32_t id);

 private:
  struct Entry {
    std::shared_ptr<void> value;
    std::string kind;
  };
  std::map<std::uint32_t, Entry> resources_;
  std::uint32_t next_ = 1;
};

// Physical sizes and positions as the page receives them.
nlohmann::json physical_size(double width, double height);
nlohmann::json physical_position(double x, double y);

}  // namespace dremin::gtk
