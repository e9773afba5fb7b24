// The one seam between Dremin's core and a platform backend. The core keeps the application's
// state and runs its start-up; a backend provides the event loop, windows with their web views,
// the local origin, script injection, the bridge's transport and what the built-in facilities
// ask of the platform. All of it is called on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_support.hpp"
#include "core/config_support.hpp"
#include "core/path_rules.hpp"
#include "dremin/config.hpp"
#include "dremin/context.hpp"
#include "dremin/menu.hpp"
#include "dremin/result.hpp"
#include "dremin/tray.hpp"

namespace dremin {

class Application;

// A rectangle in the platform's logical pixels.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  Rect geometry;   // logical pixels
  Rect work_area;  // logical pixels
  double scale = 1;
};

// What the platform reports of a window's state.
struct WindowStates {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
};

enum class WindowAction : std::uint8_t {
  Close,
  Destroy,
  Show,
  Hide,
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  ToggleMaximize,
  Focus,
  Center,
};

enum class WindowSwitch : std::uint8_t {
  Resizable,
  Decorated,
  Closable,
  Enabled,
  SkipTaskbar,
  Fullscreen,
  AlwaysOnTop,
  AlwaysOnBottom,
  Maximizable,
  Minimizable,
  Focusable,
  VisibleOnAllWorkspaces,
  ContentProtected,
  CursorGrab,
  IgnoreCursorEvents,
};

// The bounds of a window's client area, in logical pixels; an absent one is no bound.
struct SizeLimits {
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};

// How strongly a window asks for the user's attention.
enum class Attention : std::uint8_t { Critical, Informational };

// The edge or corner a resize by the pointer moves.
enum class ResizeEdge : std::uint8_t {
  North,
  South,
  East,
  West,
  NorthEast,
  NorthWest,
  SouthEast,
  SouthWest,
};

enum class WebviewAction : std::uint8_t { Focus, Show, Hide };

// The outcome of a script run in a page: its result as JSON text ("null" for undefined), or
// its error's text. Called once, on the main thread.
using ScriptFinished = std::function<void(Result<std::string> outcome)>;

// Called once, on the main thread, with the outcome; the error is the page's reply text.
using OpenFinished = std::function<void(Status outcome)>;

// The end of a delivery of events into a page: whether the document it was for is gone.
using DeliveryFinished = std::function<void(bool document_gone)>;

// ---- menus, as the core's menu model hands them to a backend to show ----

// A key with its modifiers that activates a menu item. `key` is one of "A".."Z", "0".."9",
// "F1".."F24" or a named key (Enter, Escape, Tab, Space, Backspace, Delete, Insert, Home, End,
// PageUp, PageDown, Up, Down, Left, Right, Plus, Minus, Comma, Period).
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  auto operator<=>(const Accelerator&) const = default;
};

// The editing commands a web view carries out for the predefined items.
enum class EditingCommand : std::uint8_t { Copy, Cut, Paste, SelectAll, Undo, Redo };

// One node of a menu: a menu (a bar's or a popup's top level), a submenu, or an item. `rid` is
// the resource id that names it to pages and that a backend reports on activation.
struct MenuItem {
  std::uint32_t rid = 0;
  MenuItemKind kind = MenuItemKind::Normal;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  PredefinedAction predefined = PredefinedAction::Separator;  // for kind Predefined only
  std::shared_ptr<const Icon> icon;
  std::vector<std::shared_ptr<MenuItem>> items;  // for Menu and Submenu
};

// Called on the main thread with the rid of the item the user activated.
using MenuActivated = std::function<void(std::uint32_t item)>;

// ---- tray icons, as the core's tray model hands them to a backend to show ----

// What one tray icon shows, whole: a backend shows it as it is handed, each time anew.
struct TrayLook {
  std::shared_ptr<const Icon> icon;  // none: an empty icon
  std::string tooltip;
  std::string title;
  bool visible = true;
  std::shared_ptr<const MenuItem> menu;  // a Menu, or none
  // Where the tray host shows the menu itself (TrayTraits::host_shows_menu), which clicks
  // open it; elsewhere the core opens it with NativeTray::show_menu.
  bool menu_on_left_click = true;
  bool menu_on_right_click = true;
};

// Called on the main thread with each event of the icon the user caused.
using TrayEventReported = std::function<void(const TrayEvent& event)>;

// One icon in the tray; destroying it takes the icon out.
class NativeTray {
 public:
  virtual ~NativeTray() = default;
  virtual Status update(const TrayLook& look) = 0;
  // Pops the icon's menu up at the pointer; the error says why it cannot.
  virtual Status show_menu() = 0;
};

// What a platform's tray does of itself.
struct TrayTraits {
  // The tray host opens an icon's menu on the clicks the look names, and the application
  // cannot open it; otherwise the core opens it from the clicks it is told of.
  bool host_shows_menu = false;
};

// The icon once the desktop took it, or why it did not; called once, on the main thread.
using TrayMade = std::function<void(Result<std::unique_ptr<NativeTray>> made)>;

// One window and the web view it hosts (labelled like the window).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  [[nodiscard]] virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Physical pixels per logical pixel.
  [[nodiscard]] virtual double scale_factor() const = 0;
  // The client area's position on screen and its size, in logical pixels.
  [[nodiscard]] virtual Rect inner_rect() const = 0;
  // The frame's rectangle (the client area where there is no frame), in logical pixels.
  [[nodiscard]] virtual Rect outer_rect() const = 0;
  [[nodiscard]] virtual WindowStates states() const = 0;
  // "light" or "dark".
  [[nodiscard]] virtual std::string theme() const = 0;
  virtual void act(WindowAction action) = 0;
  virtual void set_switch(WindowSwitch which, bool on) = 0;
  // Shows or hides the window without its children's own visibility.
  virtual void set_visible(bool visible) = 0;
  virtual void resize(int width, int height) = 0;
  virtual void move(int x, int y) = 0;
  // Starts moving the window with the pointer, as a press on its title bar does, while the
  // primary button is held; the error says why it cannot.
  virtual Status start_dragging() = 0;
  // As start_dragging, resizing the window from `edge` as a press on its frame there does.
  virtual Status start_resize_dragging(ResizeEdge edge) = 0;
  virtual void set_size_limits(const SizeLimits& limits) = 0;
  // The window's icon; null for none.
  virtual void set_icon(const Icon* icon) = 0;
  // Marks the window as wanting the user's attention until it is focused; null takes the mark
  // back.
  virtual void request_attention(std::optional<Attention> attention) = 0;
  // Moves the pointer to `x`, `y` (logical pixels in the client area).
  virtual void set_cursor_position(double x, double y) = 0;
  // The window's theme; null follows the system's.
  virtual void set_theme(std::optional<Theme> theme) = 0;
  // The colour shown where the page paints nothing, and before it paints; null restores the
  // platform's.
  virtual void set_background_color(const std::optional<Color>& color) = 0;

  // The monitors of the window's display: the one showing it, the primary one, all of them.
  [[nodiscard]] virtual std::optional<Monitor> current_monitor() const = 0;
  [[nodiscard]] virtual std::optional<Monitor> primary_monitor() const = 0;
  [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
  // The pointer's position on the window's display, in logical pixels.
  [[nodiscard]] virtual std::pair<double, double> cursor_position() const = 0;

  // The web view's rectangle inside the window, in physical pixels.
  [[nodiscard]] virtual Rect webview_bounds() const = 0;
  [[nodiscard]] virtual bool devtools_enabled() const = 0;
  virtual void toggle_devtools() = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void webview_act(WebviewAction action) = 0;
  // Places the web view at `bounds` (physical pixels in the window) and keeps it there; null
  // has it fill the window and follow its size again.
  virtual void set_webview_bounds(const std::optional<Rect>& bounds) = 0;
  // Removes everything the web view's pages stored (cookies, caches, storage); `done` once,
  // on the main thread.
  virtual void clear_browsing_data(OpenFinished done) = 0;
  // Hands `delivery` (JSON text, as encode_delivery writes it), passed as data, to the
  // document whose bridge calls carry `frame`, which runs the callbacks it names. Any other
  // document, and a frame that has since loaded another document, gets nothing. `done` is
  // called once, on the main thread, when the page has run it (or it could not run), with
  // whether no document of that `frame` was found any more.
  virtual void deliver_to_page(const std::string& frame, const std::string& delivery,
                               DeliveryFinished done) = 0;
  // Runs `body` in the main frame's page world as the body of an async function with the
  // parameter `args`, which holds `args_json` (JSON text) parsed; the returned string (the
  // core's bodies return their result as JSON text), awaited, comes back as it is, a thrown
  // error as its text.
  virtual void run_script(const std::string& body, const std::string& args_json,
                          ScriptFinished done) = 0;

  // ---- menus ----
  // Shows `menu`'s items as the window's menu bar, above the web view, replacing the one it
  // had; null removes it. Items activated from it are reported through `activated`.
  virtual void set_menu(const std::shared_ptr<const MenuItem>& menu, MenuActivated activated) = 0;
  // Pops `menu` up as a context menu at `at` (logical pixels in the web view), or at the
  // pointer; the error says why it cannot.
  virtual Status popup_menu(const std::shared_ptr<const MenuItem>& menu,
                            std::optional<std::pair<double, double>> at,
                            MenuActivated activated) = 0;
  // Carries out an editing command in the focused part of the web view's page.
  virtual void run_editing_command(EditingCommand command) = 0;
  // Shows the application's about box: its name and the text under it.
  virtual void show_about(const std::string& name, const std::string& text) = 0;
};

// An RGBA image, rows from top to bottom.
using Image = Icon;

// The user's well-known folders, as the platform names them ("" where it has none).
enum class Folder : std::uint8_t {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Desktop,
  Template,
  Resource,
  Temp,
  Home,
  Runtime,
  Font,
  Executable,
};

// A file dialog: which files or folders to ask the user for.
struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // without the dot: "png", "jpg"; "*" for any
};
enum class FileDialogKind : std::uint8_t { Open, Save };
struct FileDialog {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;  // empty for the platform's own
  // Open: the folder to start in. Save: a folder, a file name or a path to a file.
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open several at once
  bool directory = false;  // folders instead of files
};
// The chosen paths (UTF-8), or std::nullopt when the user cancelled.
using FilesChosen = std::function<void(Result<std::optional<std::vector<std::string>>> chosen)>;

// A message dialog and the buttons it answers with.
enum class MessageKind : std::uint8_t { Info, Warning, Error };
enum class MessageButtons : std::uint8_t { Ok, OkCancel, YesNo };
struct MessageDialog {
  std::string title;  // empty for the application's name
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::string accept_label;  // the Ok or Yes button's own label ("" for the platform's)
  std::string reject_label;  // the Cancel or No button's
};
// Whether the user accepted (Ok, Yes); closing the dialog otherwise is a refusal.
using MessageAnswered = std::function<void(Result<bool> accepted)>;

// The clipboard's text or image; std::nullopt when it holds none.
using ClipboardTextRead = std::function<void(Result<std::optional<std::string>> text)>;
using ClipboardImageRead = std::function<void(Result<std::optional<Image>> image)>;

// A desktop notification.
struct Notification {
  std::string title;
  std::string body;  // may be empty
  std::string icon;  // an absolute path or a themed icon's name; "" for the application's
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- start-up and the event loop ----
  [[nodiscard]] virtual bool on_main_thread() const = 0;
  // The configuration fields this backend acts on (rows of core/config_fields.hpp); start-up
  // refuses a configuration that sets any other field the backend would act on.
  [[nodiscard]] virtual SettingSet honoured_settings() const = 0;
  // The commands of the built-in facilities this platform has no such operation for, with
  // the reason; their calls are answered "... is not supported on this platform".
  [[nodiscard]] virtual std::span<const UnsupportedCommand> unsupported_commands() const = 0;
  // The local origin this backend serves the application's assets under (scheme "://" host),
  // as the engine reports it for the pages it shows.
  [[nodiscard]] virtual std::string_view app_origin() const = 0;
  // Sets up the toolkit, the local origin and the bridge's transport for `app`.
  virtual Status init(Application& app) = 0;
  // Fills `bytes` from the system's random source.
  virtual Status fill_random(std::span<std::uint8_t> bytes) = 0;
  // Runs the loop until quit_loop(); returns the loop's exit code.
  virtual int run_loop() = 0;
  virtual void quit_loop() = 0;
  // Ends the loop once it has handled what is already queued (such as a reply just sent):
  // run_loop then returns `code`.
  virtual void exit_from_loop(int code) = 0;
  // Called from any thread: makes the loop call main_thread_queue().drain() soon, on the main
  // thread.
  virtual void wake_for_posted_work() = 0;
  // Main thread only: calls `work` once, on a later turn of the loop, when it has no input or
  // drawing waiting.
  virtual void call_when_idle(std::function<void()> work) = 0;

  // ---- windows and web views ----
  // Creates a window with its web view, which gets the application's page scripts and the
  // bridge. The backend calls Application::window_destroyed once the window is gone.
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) = 0;
  // Whether create_window works while the loop runs, beside windows that are open already.
  [[nodiscard]] virtual bool opens_windows_at_run_time() const = 0;

  // ---- what the built-in facilities ask of the platform ----
  virtual void set_dark_theme(bool dark) = 0;
  [[nodiscard]] virtual std::string folder(Folder which) const = 0;
  // Whose rules the paths of this system follow.
  [[nodiscard]] virtual PathStyle path_style() const = 0;
  [[nodiscard]] virtual Result<Image> decode_image(std::span<const std::uint8_t> bytes) const = 0;

  // ---- the opener ----
  // Opens `uri` with the desktop's default handler for it, or with `program` (an application
  // the desktop knows) when one is named. Never runs a shell command line.
  virtual void open_uri(const std::string& uri, const std::optional<std::string>& program,
                        OpenFinished done) = 0;
  // Shows each path (absolute, existing) selected in the file manager.
  virtual void reveal_items(const std::vector<std::string>& paths, OpenFinished done) = 0;
  // "file:///..." for an absolute path, with the characters that URIs reserve escaped.
  [[nodiscard]] virtual std::string file_uri(const std::string& absolute_path) const = 0;

  // ---- dialogs: modal to the window `window_label`, answered when they close ----
  virtual void show_file_dialog(const std::string& window_label, const FileDialog& dialog,
                                FilesChosen done) = 0;
  virtual void show_message_dialog(const std::string& window_label, const MessageDialog& dialog,
                                   MessageAnswered done) = 0;

  // ---- the clipboard (the desktop's, not a selection) ----
  virtual void read_clipboard_text(ClipboardTextRead done) = 0;
  virtual Status write_clipboard_text(const std::string& text) = 0;
  virtual void read_clipboard_image(ClipboardImageRead done) = 0;
  virtual Status write_clipboard_image(const Image& image) = 0;

  // ---- notifications ----
  // Shows `notification` on the desktop; the error says why it cannot (such as no session bus).
  virtual Status send_notification(const Notification& notification) = 0;

  // ---- tray icons ----
  [[nodiscard]] virtual TrayTraits tray_traits() const = 0;
  // Puts an icon showing `look` in the tray. Its events come through `reported`, the items
  // activated in its menu through `activated`; neither is called once the icon is destroyed.
  virtual void create_tray(const TrayLook& look, TrayEventReported reported,
                           MenuActivated activated, TrayMade done) = 0;
};

// The backend of the platform this library was built for; each backend defines it once.
std::unique_ptr<Backend> make_native_backend();

}  // namespace dremin
