// The Linux backend: GTK 3 windows hosting WebKitGTK web views, on GTK's main loop. Each of
// its parts lives in a file of its own; this is what they share.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/application.hpp"
#include "core/backend.hpp"
#include "gtk/gobject.hpp"

namespace dremin::gtk {

// The scheme and origin under which the web views are served the application's assets: WebKitGTK
// lets the shell register a scheme of its own.
inline constexpr const char* kAppScheme = "dremin";
inline constexpr std::string_view kAppOrigin = "dremin://localhost";

// The script world of the shell's own scripts (the bridge's forwarder, the dialog gate): added
// only to frames of the local origin, never entered by page scripts. One world for all of
// them, since each world costs the web process a global object of its own per frame.
inline constexpr const char* kShellWorld = "dremin";

// The hardware-acceleration policy of every web view.
inline constexpr WebKitHardwareAccelerationPolicy kHardwareAcceleration =
    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

// An exclusive lock on a folder, held until the lock is destroyed; empty when not held.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  [[nodiscard]] bool held() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Its start-up and loop are in gtk.backend.cpp; every other member is defined in the file of
// its job (windows in gtk.window.cpp, the opener in gtk.opener.cpp, folders, images, dialogs,
// the clipboard and notifications in theirs).
class GtkBackend final : public Backend {
 public:
  [[nodiscard]] bool on_main_thread() const override;
  [[nodiscard]] SettingSet honoured_settings() const override;
  [[nodiscard]] std::span<const UnsupportedCommand> unsupported_commands() const override;
  [[nodiscard]] std::string_view app_origin() const override { return kAppOrigin; }
  Status init(Application& app) override;
  Status fill_random(std::span<std::uint8_t> bytes) override;
  int run_loop() override;
  void quit_loop() override;
  void exit_from_loop(int code) override;
  void wake_for_posted_work() override;
  void call_when_idle(std::function<void()> work) override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override;
  [[nodiscard]] bool opens_windows_at_run_time() const override { return true; }

  void set_dark_theme(bool dark) override;
  [[nodiscard]] std::string folder(Folder which) const override;
  [[nodiscard]] PathStyle path_style() const override { return PathStyle::Posix; }
  [[nodiscard]] Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;

  void open_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done) override;
  void reveal_items(const std::vector<std::string>& paths, OpenFinished done) override;
  [[nodiscard]] std::string file_uri(const std::string& absolute_path) const override;

  void show_file_dialog(const std::string& window_label, const FileDialog& dialog,
                        FilesChosen done) override;
  void show_message_dialog(const std::string& window_label, const MessageDialog& dialog,
                           MessageAnswered done) override;
  void read_clipboard_text(ClipboardTextRead done) override;
  Status write_clipboard_text(const std::string& text) override;
  void read_clipboard_image(ClipboardImageRead done) override;
  Status write_clipboard_image(const Image& image) override;
  Status send_notification(const Notification& notification) override;

  // The tray host opens an icon's menu (the StatusNotifierItem protocol).
  [[nodiscard]] TrayTraits tray_traits() const override { return {.host_shows_menu = true}; }
  void create_tray(const TrayLook& look, TrayEventReported reported, MenuActivated activated,
                   TrayMade done) override;

 private:
  Application* app_ = nullptr;
  GObjectPtr<GDBusConnection> session_bus_;
  GObjectPtr<GtkApplication> application_;
  FolderLock data_lock_;
  GObjectPtr<WebKitWebContext> web_context_;
  bool automation_ = false;
  int exit_code_ = 0;
};

// ---- the backend's parts, each in its own file ----

// How long the session bus has to authenticate this process and answer its first call.
constexpr std::chrono::seconds kSessionBusDeadline{3};
// The session bus this run uses: GLib's shared connection, once the bus has answered within
// kSessionBusDeadline; null without one. Where no bus can be reached (an address in the
// environment, the bus socket in the user's runtime folder, or dbus-launch to ask), sets the
// bus address to one that every D-Bus library refuses at once, so that none of them searches
// for a bus (each search ends in a fork of the whole process). Where the bus does not answer
// in time or refuses, does the same over the address given, switches the accessibility bridge
// off and says so on stderr. Call before GTK starts.
GObjectPtr<GDBusConnection> settle_session_bus();
// The application on the desktop: a GtkApplication whose id is the identifier, registered on
// `session_bus`. A start that finds the application running hands over to it (the running
// instance presents its window) and ends the process with 0; a start that finds the name
// owned by a program that does not answer as the application says so on stderr and runs as
// an instance of its own, as does each start with automation. Null without a session bus or
// when the application cannot be registered.
GObjectPtr<GtkApplication> register_instance(const AppConfig& config, bool automation,
                                             GDBusConnection* session_bus);
// The web views' data in the application's own folders, whose lock `lock` then holds; in
// memory only (said once on stderr) while another process holds them.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const AppConfig& config, FolderLock& lock);

// With kHardwareAcceleration NEVER, sets the switches that keep WebKit out of compositing mode,
// GDK from probing GL and WebKit from checking GPU buffers for compositing, unless the environment
// has them; call before GTK starts.
void disable_unused_compositing();
// Has the heap keep freed blocks of up to tens of megabytes for reuse (large calls of the
// bridge allocate and free several such blocks each); give_back_freed_heap_memory() gives all
// freed memory back to the system `after` the last of its calls (made when a page has loaded
// and after each large call).
void keep_freed_heap_memory();
void give_back_freed_heap_memory(std::chrono::milliseconds after);
// How long after a page's load, and after the last large call, freed memory goes back.
constexpr std::chrono::milliseconds kGiveBackAfterLoad{1000};
constexpr std::chrono::milliseconds kGiveBackAfterCalls{2000};
// Sets `name` to `value` in this process's environment unless the environment has it, and
// remembers that it did; call before GTK starts any thread of its own.
void set_own_variable(const char* name, const char* value);
// Sets `name` to `value` in this process's environment even where the environment has it, and
// remembers the value given; call before GTK starts any thread of its own.
void override_own_variable(const char* name, const char* value);
// Keeps what set_own_variable() added to this process's environment out of the environment of
// the programs launched through `context`, and gives them back the values that
// override_own_variable() replaced.
void keep_own_variables_out(GAppLaunchContext* context);

// The local origin: every request to dremin://localhost answered from the application's assets.
void register_asset_scheme(Application& app, WebKitWebContext* context);
// Refuses every download a page starts, unless the application allows downloads: then each
// one asks the user where to save it.
void guard_downloads(Application& app, WebKitWebContext* context);
// Shows the script dialogs of the local origin's documents in the shell's own dialogs and
// refuses those of any other frame; `allow_list` (null-terminated) matches the local origin.
void guard_script_dialogs(Application& app, WebKitWebView* webview,
                          const std::vector<const gchar*>& allow_list);
// Keeps the main frame of `webview` on the application's origins (its own start address among
// them); a clicked address of another origin goes to the opener, anything else is refused.
void guard_navigation(Application& app, WebKitWebView* webview, bool automation,
                      const WindowConfig& config, const std::string& start_address);
// Takes the drops on `webview` before the engine does, or makes it no drop target.
void guard_drops(WebKitWebView* webview, const WindowConfig& config);
// Asks the user whether to reload the page of `webview` (of the window `label`) once its web
// process has not responded for as long as the core's UnresponsivePage waits, and again after
// each further wait; a page that responds again puts the question away.
void watch_responsiveness(Application& app, WebKitWebView* webview, const std::string& label);
// At an end of the web process of `webview`: whether it is the end that the user's reload of a
// page that did not respond caused (then the page is being loaded again and no crash is to be
// reported). Any end puts a question about the ended process away.
bool take_end_for_reload(WebKitWebView* webview, WebKitWebProcessTerminationReason reason);
// Lets a WebDriver session drive the first window's web view.
void enable_automation(Application& app, WebKitWebContext* context);
// In a development build asked for a development server at run time: when that server
// answers, the run shows its pages instead of the bundle's; when it does not, one log line
// says so.
void choose_dev_server(Application& app);
// Page console messages of documents of `origin`, in the frames `allow_list` names, go to the
// log (a development run's pages).
void add_console_forwarder(WebKitUserContentManager* manager,
                           const std::vector<const gchar*>& allow_list, std::string_view origin);

// A string value's UTF-8 bytes, whole (a NUL included), which stay owned by `holder`.
std::string_view bytes_of_string(JSCValue* value, GObjectPtr<GBytes>& holder);
// A string value's UTF-8 text, whole.
std::string text_of_string(JSCValue* value);

// Adds the bridge's forwarder and message handler to the content manager of the web view of
// window `label`; only frames whose address matches `allow_list` (null-terminated) get the
// forwarder.
// Hands `delivery` (the core's encoding of events for one document's listeners) to the forwarder
// of the document named `frame`, wherever it is in the frame tree of `webview`.
void deliver_events(WebKitWebView* webview, const std::string& frame, const std::string& delivery,
                    DeliveryFinished done);

void add_bridge(Application& app, const std::string& label, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list);
// The window of `label` and its web view, as GtkBackend::create_window made them from `config`.
std::unique_ptr<NativeWindow> make_native_window(GtkWindow* window, WebKitWebView* webview,
                                                 const WindowConfig& config);
// A pixbuf of an RGBA image's pixels.
GObjectPtr<GdkPixbuf> pixbuf_of_image(const Image& image);
// What `limits` asks of a window, as GTK's geometry hints.
void apply_size_limits(GtkWindow* window, const SizeLimits& limits);
// Offers the window manager's maximize and minimize functions, or takes them away.
void offer_window_functions(GtkWindow* window, bool maximizable, bool minimizable);
// The GTK window of the application's open window `label`, and its web view; null when none
// of that label is open.
GtkWindow* gtk_window_of(const Application& app, std::string_view label);
WebKitWebView* webview_of(const Application& app, std::string_view label);

// The window's menu bar, above the web view in the box the window holds; null removes it.
void show_menu_bar(GtkWindow* window, const std::shared_ptr<const MenuItem>& menu,
                   MenuActivated activated);
// Pops `menu` up over `webview` at `at` (logical pixels in it), or at the pointer.
Status popup_menu_in(WebKitWebView* webview, const std::shared_ptr<const MenuItem>& menu,
                     std::optional<std::pair<double, double>> at, MenuActivated activated);
void run_editing(WebKitWebView* webview, EditingCommand command);
void show_about_box(GtkWindow* window, const std::string& name, const std::string& text);

// An RGBA image of a pixbuf's pixels.
Image image_of_pixbuf(GdkPixbuf* source);

// Puts an icon in the desktop's tray as a StatusNotifierItem on a connection of its own to the
// session bus (null: this run has none), named after the application's `identifier`.
void create_status_notifier_item(GDBusConnection* session_bus, const std::string& identifier,
                                 const TrayLook& look, TrayEventReported reported,
                                 MenuActivated activated, TrayMade done);

}  // namespace dremin::gtk
