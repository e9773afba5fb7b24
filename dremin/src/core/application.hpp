// The running application, kept once for every backend: the compiled-in context, the
// facilities, the command handler, the windows by label, the scripts every page of the local
// origin gets, and the per-process key of the bridge. Lives on the main thread only, from
// start-up until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.hpp"
#include "core/bridge_protocol.hpp"
#include "core/build_flavour.hpp"
#include "core/dev_server.hpp"
#include "core/event_bus.hpp"
#include "core/menu.hpp"
#include "core/resource_table.hpp"
#include "core/restart_budget.hpp"
#include "core/tray.hpp"
#include "dremin/acl.hpp"
#include "dremin/app.hpp"
#include "dremin/bridge.hpp"
#include "dremin/context.hpp"
#include "dremin/facility.hpp"

namespace dremin {

// One message that reached the bridge's native end, as the backend read it. The window is
// the one whose web view received it; the origin is what the forwarder's frame reported.
struct BridgeMessage {
  std::string_view key;
  std::string origin;
  std::string_view call;  // the call's text (dremin/docs/bridge-wire.md)
  // The call when the transport read it as values already (or found it unreadable); `call` is
  // then not read.
  bridge::Decoded* read = nullptr;
  std::string window_label;
  // The calling document's token, made by the forwarder at document start; initialised, so
  // that GCC's -Wmissing-field-initializers passes over the callers that leave it out.
  std::string frame{};  // NOLINT(readability-redundant-member-init)
};

// What the application's native code asked to hear of the run, as the builder kept it.
struct RunHooks {
  // Each window once it is gone, by label.
  std::function<void(const std::string& label)> window_closed;
  // The end of the run, with the exit code the process ends with.
  std::function<void(int exit_code)> exit;
};

class Application final : public AppHandle {
 public:
  Application(Backend& backend, AppContext context, Facilities facilities, CommandHandler handler,
              BuildFlavour flavour = BuildFlavour::Release, Limits limits = {},
              RunHooks hooks = {});

  [[nodiscard]] const AppConfig& config() const override { return context_.config; }
  [[nodiscard]] const PackageIdentity& package() const override { return context_.package; }
  [[nodiscard]] const PermissionTables& permissions() const override {
    return context_.permissions;
  }
  [[nodiscard]] Backend& backend() override { return backend_; }

  [[nodiscard]] const AppContext& context() const { return context_; }
  [[nodiscard]] const Facilities& facilities() const { return facilities_; }
  ResourceTable& resources() { return resources_; }
  // The listeners of every page.
  EventBus& events() { return events_; }
  // The menus, and the menu each window shows.
  Menus& menus() { return menus_; }
  // The tray icons.
  Trays& trays() { return trays_; }

  // ---- the run sequence, step by step ----
  // Makes the per-process key of the bridge.
  Status make_bridge_key();
  // Adds every built-in facility that the application did not register under the same name.
  void add_builtin_facilities();
  // Initialises the facilities and collects the page scripts: the prototype freeze when asked
  // for, the bridge, the context's global scripts when the global interface is on, the
  // facilities' scripts.
  void initialize_facilities();
  // Creates the windows marked for creation at start; the first failure is returned.
  Status create_startup_windows();

  // ---- windows ----
  // Creates a window with its web view. Refuses a label that check_window_label refuses and
  // one that an open window has.
  Status create_window(const WindowConfig& config);
  // Creates a window while the application runs (a page's or native code's request): as
  // create_window, where the backend can open windows at run time, and refusing, naming it, a
  // field that this platform does not act on, as start-up does.
  Status open_window(const WindowConfig& config);
  // The backend reports a window that is gone: the window-closed hook hears of it, and the
  // loop ends with the last one.
  void window_destroyed(const std::string& label);
  [[nodiscard]] NativeWindow* window(std::string_view label) const;
  // Called with the label of each window that is gone.
  void on_window_destroyed(std::function<void(const std::string&)> observer);
  // The description that the open window `label` was created from, or null.
  [[nodiscard]] const WindowConfig* window_config(std::string_view label) const;
  [[nodiscard]] const std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>>& windows()
      const {
    return windows_;
  }
  // The backend reports that the web view of `label` started loading a new page.
  void page_load_started(const std::string& label);
  // Called with the label of each web view that starts loading a new page.
  void on_page_load_started(std::function<void(const std::string&)> observer);
  // What a web view does once its web process ended.
  enum class AfterWebProcessEnd : std::uint8_t { ReloadPage, ShowStoppedPage };
  // The backend reports that the web process of the web view of `label` ended (`why` says
  // how). Every call of its page still unanswered is settled with an error; the backend then
  // reloads the page, or, from the third end within ten seconds, shows the shell's stopped
  // page (stopped_page_html): a page that keeps taking its web process down is not reloaded
  // forever, and content never ends the app.
  [[nodiscard]] AfterWebProcessEnd web_process_ended(const std::string& label,
                                                     std::string_view why);
  // The backend ended the web process of the web view of `label` itself, to load its page
  // again in a new one: the user's answer to a page that did not respond. Every call of its
  // page still unanswered is settled with an error, as at any end; no crash is counted against
  // the restart budget, and the backend loads the page again.
  void web_process_ended_for_reload(const std::string& label);

  // ---- pages and the bridge ----
  // Every script that a page of the local origin gets before its own, in order, for a page of
  // the window (and web view) `label`: the bridge tells the page that label.
  [[nodiscard]] std::vector<std::string> page_scripts(std::string_view label) const;
  // The same scripts for a page that is told no label: its current window and web view then
  // name none, and their calls go to the calling window.
  [[nodiscard]] const std::vector<std::string>& page_scripts() const { return page_scripts_; }
  // The bridge's forwarder, with the key, for the script world of the bridge.
  [[nodiscard]] const std::string& bridge_forwarder() const { return bridge_forwarder_; }
  // A forwarder script of the bridge with its placeholders filled in as data: the key, the
  // longest call the app takes and the refusal of a longer one.
  [[nodiscard]] std::string forwarder_from(std::string_view script) const;
  [[nodiscard]] const std::string& bridge_key() const { return bridge_key_; }
  // Checks the key, reads the call and dispatches it. A message with a missing or wrong key
  // is dropped with one line on stderr; otherwise `open_reply` is called once and its state
  // receives exactly one reply.
  void receive_bridge_message(const BridgeMessage& message,
                              const std::function<std::shared_ptr<ReplyState>()>& open_reply);

  // ---- development mode ----
  // How the app was built, as it told the builder.
  [[nodiscard]] BuildFlavour flavour() const { return flavour_; }
  // What a page and the shell may hand each other at once: no page can make the app hold many
  // copies of an unbounded call or result.
  [[nodiscard]] const Limits& limits() const { return limits_; }
  // The server whose pages this run shows instead of the bundle's (development builds only),
  // and whose origin the bridge then serves as the application's; none when it was not used.
  void use_dev_server(DevServer server);
  // Uses the development server the developer asked for at run time (DREMIN_DEV_URL, or
  // DREMIN_DEV with the configured one) when `answers` finds it taking connections; says on
  // the log which pages the run shows. Nothing is asked of `answers` in a release build or
  // when no server was asked for.
  void choose_dev_server(const std::function<bool(const DevServer&)>& answers);
  [[nodiscard]] const std::optional<DevServer>& dev_server() const { return dev_server_; }
  // Where the window `config` describes starts: its external address as it is; its page of the
  // bundle on the development server in a development run, otherwise at the local origin.
  [[nodiscard]] std::string start_address(const WindowConfig& config) const;
  // Whether a document of `origin` is served as the application's: the local origin, and in a
  // development run the development server's.
  [[nodiscard]] bool is_own_origin(std::string_view origin) const;

  // ---- paths ----
  // The path arithmetic of the system the app runs on.
  [[nodiscard]] const PathRules& path_rules() const { return path_rules_; }

  // ---- the end ----
  // Runs the exit hook and ends the process with `code`; the loop no longer runs.
  [[noreturn]] void end_run(int code) const;

 private:
  // Settles every unanswered call of the page of `label` with `message`.
  void settle_open_calls(const std::string& label, std::string_view message);
  Backend& backend_;
  const PathRules& path_rules_;
  AppContext context_;
  Facilities facilities_;
  CommandHandler handler_;
  BuildFlavour flavour_;
  Limits limits_;
  ResourceTable resources_;
  RunHooks hooks_;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::map<std::string, WindowConfig, std::less<>> window_configs_;
  std::vector<std::function<void(const std::string&)>> load_observers_;
  std::vector<std::function<void(const std::string&)>> destroy_observers_;
  // The calls of each window's page that may still be unanswered.
  std::map<std::string, std::vector<std::weak_ptr<ReplyState>>, std::less<>> open_calls_;
  static constexpr std::size_t kWebProcessEnds = 3;
  static constexpr std::chrono::seconds kWebProcessEndSpan{10};
  RestartBudget web_process_restarts_{kWebProcessEnds, kWebProcessEndSpan};
  std::vector<std::string> page_scripts_;
  std::size_t bridge_script_index_ = 0;  // of the bridge among page_scripts_
  std::string bridge_key_;
  std::string bridge_forwarder_;
  std::optional<DevServer> dev_server_;
  EventBus events_{*this};
  Menus menus_{*this};
  Trays trays_{*this};
};

// The application that run_application built (null before that); it lives until the process
// ends.
[[nodiscard]] Application* running_application();
// The running application for native code's calls, which are made on its main thread; otherwise
// the error says why not (none runs, or the call came from another thread, which is told that
// `reached`, "pages", "windows", "menus" or "tray icons", can only be reached from the main
// thread).
[[nodiscard]] Result<Application*> main_thread_application(std::string_view reached = "pages");

// Drops a message of the bridge that cannot be answered, with one line on stderr.
void report_dropped_call(std::string_view why);
// Logs what the window refused to do for a page (a download, a dialog, a navigation), with one
// line on stderr.
void report_refused(std::string_view what);

// Runs the application on `backend`: the whole start-up, then the event loop. Returns only
// when building fails; otherwise the process ends with the loop's exit code.
[[nodiscard]] Error run_application(Backend& backend, AppContext context, Facilities facilities,
                                    CommandHandler handler,
                                    BuildFlavour flavour = BuildFlavour::Release,
                                    Limits limits = {}, RunHooks hooks = {});

}  // namespace dremin
