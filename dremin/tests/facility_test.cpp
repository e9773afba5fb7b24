// The facility machinery without a window: argument readers and their error texts, the
// command table's "not supported on this platform" rule, resource ids, event filtering, and
// facilities that reach the platform through the backend. The platform itself is the one
// stand-in: a backend whose windows record what they are asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/application.hpp"
#include "core/backend.hpp"
#include "core/event_bus.hpp"
#include "core/facility.hpp"
#include "core/menu.hpp"
#include "core/stopped_page.hpp"
#include "core/tray.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "gtk/gtk.command_support.hpp"
#include "win32/win32.command_support.hpp"

namespace {

using dremin::CommandReply;
using nlohmann::json;

// ---- the platform's stand-in ----

struct Delivery {
  // The label of the window whose page ran the handler. All windows of one backend append to the
  // same list, so this field is what tells their deliveries apart.
  std::string webview;
  // The number the page gave as `handler` when it began to listen. Two listeners may share one, as
  // the thousands of handler 7 do in one test, so it does not identify a listener; the `id` inside
  // `message` does.
  std::uint64_t callback;
  // What the handler would be given: an object of `event`, `id` (the listener's id, not the
  // handler number) and `payload`, put together in deliver_to_page from the one text sent to the
  // whole document.
  json message;
  // The document inside the web view. Tests that name no frame leave it empty, and then all their
  // listeners of one web view belong to one document.
  std::string frame = {};
};

// The pages' side of deliveries: each call into a page, and whether the page has run it yet.
struct PageCalls {
  std::vector<Delivery> deliveries;  // one per handler run, as the forwarder runs them
  // Counts deliver_to_page calls, including those for a gone document, while `deliveries` grows by
  // one per listener. One call for a document with 1000 listeners adds 1 here and 1000 there,
  // which is how the tests prove that a document is reached in a single call.
  std::size_t calls = 0;
  bool run_at_once = true;  // otherwise `unfinished` holds what the pages have not run yet
  // Holds just the reports back to the caller: the handler runs are recorded in `deliveries` at
  // once, even while these wait. Tests swap the vector out before running it, so a delivery
  // started meanwhile adds to a fresh vector and not to the one being walked.
  std::vector<std::function<void()>> unfinished;
  // Matched by frame name alone, whatever the web view, so a test that needs two web views must
  // give their documents different names.
  std::set<std::string> gone_frames;  // documents no delivery finds any more
};

// A window that draws nothing: what it is asked to do is appended to public members that the tests
// read directly, and what it reports back is fixed or set by a test. Refusals by argument checks
// are visible here as the absence of an entry. Callbacks run before the method returns, apart from
// page deliveries when `run_at_once` is off and menu activations, which a test triggers itself.
class RecordedWindow final : public dremin::NativeWindow {
 public:
  // The page record belongs to the backend and is held by reference, so the window must go before
  // its backend does. Sharing it keeps the deliveries to several windows in one list, in the order
  // in which they happened.
  RecordedWindow(std::string label, PageCalls& pages) : label_(std::move(label)), pages_(pages) {}

  [[nodiscard]] std::string title() const override { return title_; }
  void set_title(const std::string& title) override { title_ = title; }
  // A scale other than 1 makes an unconverted result visible: a logical width of 400.3 has to be
  // answered as 801 physical pixels, since 400.3 * 2 = 800.6 is rounded to a whole number.
  [[nodiscard]] double scale_factor() const override { return 2; }
  // Logical pixels. The fraction in the width makes the rounding testable, and inner and outer
  // rectangles differ in all four numbers so that mixing them up would show.
  [[nodiscard]] dremin::Rect inner_rect() const override { return {10, 20, 400.3, 300}; }
  [[nodiscard]] dremin::Rect outer_rect() const override { return {9, 0, 402, 330}; }
  [[nodiscard]] dremin::WindowStates states() const override { return states_; }
  [[nodiscard]] std::string theme() const override { return "light"; }
  void act(dremin::WindowAction action) override { actions_.push_back(action); }
  void set_switch(dremin::WindowSwitch which, bool on) override {
    switches_.emplace_back(which, on);
    // Of the switches, this one alone is mirrored in the reported states; the others are just
    // recorded. So when a test sets minimizable off and then reads it back as off, the answer has
    // to come from what the application remembers, not from this window.
    if (which == dremin::WindowSwitch::Resizable) states_.resizable = on;
  }
  void set_visible(bool visible) override { states_.visible = visible; }
  void resize(int width, int height) override { size_ = {width, height}; }
  void move(int /*x*/, int /*y*/) override {}
  // Refuses before counting, so `drags_` stays as it was when the button is up. The refusal text
  // is passed to the page unchanged, which the dragging test relies on.
  dremin::Status start_dragging() override {
    if (!button_held_) return dremin::Error{"the primary button is not held"};
    ++drags_;
    return dremin::Done{};
  }
  dremin::Status start_resize_dragging(dremin::ResizeEdge edge) override {
    if (!button_held_) return dremin::Error{"the primary button is not held"};
    resize_edges_.push_back(edge);
    return dremin::Done{};
  }
  void set_size_limits(const dremin::SizeLimits& limits) override { limits_.push_back(limits); }
  // Keeps the width and not the pointer, so nothing here depends on how long the icon lives after
  // the call. A null pointer is recorded as 0, a width that no accepted image can have because
  // image sizes start at 1.
  void set_icon(const dremin::Icon* icon) override {
    icons_.push_back(icon != nullptr ? icon->width : 0);
  }
  void request_attention(std::optional<dremin::Attention> attention) override {
    attention_.push_back(attention);
  }
  void set_cursor_position(double x, double y) override { cursor_at_ = {x, y}; }
  void set_theme(std::optional<dremin::Theme> theme) override { theme_ = theme; }
  // Both the window's and the web view's background commands end here, so a test that uses the two
  // of them would find their colours mixed in one list. An empty optional stands for taking the
  // colour away.
  void set_background_color(const std::optional<dremin::Color>& color) override {
    background_.push_back(color);
  }
  // The vector is a temporary, but the return type is a value, so the monitor is copied out before
  // the vector goes.
  [[nodiscard]] std::optional<dremin::Monitor> current_monitor() const override {
    return monitors().front();
  }
  // With no primary monitor named, the command falls back to the first of the list; the results
  // test expects the left monitor here.
  [[nodiscard]] std::optional<dremin::Monitor> primary_monitor() const override {
    return std::nullopt;  // as on an X server without RandR
  }
  // Each monitor is converted by its own scale, not by the window's. The left one has scale 1 and
  // keeps its numbers; the second, at 1000,0 and 500 by 400 with scale 2, is answered as 2000,0
  // and 1000 by 800. That is why the point 2100,10 lies on the second one. It has no name, to
  // cover the null answer.
  [[nodiscard]] std::vector<dremin::Monitor> monitors() const override {
    return {{"left", {0, 0, 1000, 800}, {0, 30, 1000, 770}, 1},
            {std::nullopt, {1000, 0, 500, 400}, {1000, 0, 500, 400}, 2}};
  }
  [[nodiscard]] std::pair<double, double> cursor_position() const override { return {3, 4}; }
  // Taken as they are, unlike the window's rectangles: 800.6 by 600 is answered as 801 by 600,
  // rounded but not multiplied by the scale of 2.
  [[nodiscard]] dremin::Rect webview_bounds() const override { return {0, 0, 800.6, 600}; }
  [[nodiscard]] bool devtools_enabled() const override { return false; }
  void toggle_devtools() override {}
  void set_zoom(double /*factor*/) override {}
  void webview_act(dremin::WebviewAction /*action*/) override {}
  void set_webview_bounds(const std::optional<dremin::Rect>& bounds) override {
    webview_bounds_.push_back(bounds);
  }
  // Finishes inside the call, so a command built on it has answered by the time its handler
  // returns.
  void clear_browsing_data(dremin::OpenFinished done) override {
    ++clears_;
    done(dremin::Done{});
  }
  // Plays the page's part in a delivery: reads the one JSON text, records a run for each listener
  // named in it, then reports whether the document was gone. Reporting true makes the event bus
  // forget that document's listeners.
  void deliver_to_page(const std::string& frame, const std::string& delivery,
                       dremin::DeliveryFinished done) override {
    ++pages_.calls;
    // Decided now and captured in the deferred report below, so changing `gone_frames` while a
    // call is unfinished does not alter its outcome.
    const bool gone = pages_.gone_frames.contains(frame);
    const json read = json::parse(delivery);
    const json& listeners = read["listeners"];
    // `listeners` is a flat list of handler and listener id in turn. For [11, 1, 12, 2] the loop
    // runs with i = 0 and i = 2 and records handler 11 with id 1 and handler 12 with id 2.
    // Comparing i + 1 with the size keeps a lone last number from being read as a pair. A gone
    // document runs nothing.
    for (std::size_t i = 0; !gone && i + 1 < listeners.size(); i += 2) {
      pages_.deliveries.push_back(
          {label_,
           listeners[i].get<std::uint64_t>(),
           {{"event", read["event"]}, {"id", listeners[i + 1]}, {"payload", read["payload"]}},
           frame});
    }
    if (pages_.run_at_once) {
      done(gone);
    } else {
      // Until a test runs this, the web view counts as busy and the event bus sends it nothing
      // further.
      pages_.unfinished.emplace_back([done = std::move(done), gone] { done(gone); });
    }
  }
  // Answers at once with the JSON text `null`. The arguments are dropped, so tests can check what
  // script was run but not what data went with it.
  void run_script(const std::string& body, const std::string& /*args_json*/,
                  dremin::ScriptFinished done) override {
    scripts_.push_back(body);
    done(std::string{"null"});
  }
  // The outline is taken now, as text, because the menu's items are shared and go on changing;
  // keeping the pointer would make older entries of `bars_` show later states. A null menu is
  // recorded as null, which differs from the empty array of a menu without items.
  void set_menu(const std::shared_ptr<const dremin::MenuItem>& menu,
                dremin::MenuActivated activated) override {
    bars_.push_back(menu ? outline(*menu) : json());
    bar_activated_ = std::move(activated);
  }
  // A position is recorded as a pair of numbers and a missing one as null, so a test can tell a
  // popup at 0,0 from one without a position.
  dremin::Status popup_menu(const std::shared_ptr<const dremin::MenuItem>& menu,
                            std::optional<std::pair<double, double>> at,
                            dremin::MenuActivated activated) override {
    popups_.push_back(
        {{"menu", outline(*menu)}, {"at", at ? json{at->first, at->second} : json()}});
    popup_activated_ = std::move(activated);
    return dremin::Done{};
  }
  void run_editing_command(dremin::EditingCommand command) override { editing_.push_back(command); }
  void show_about(const std::string& name, const std::string& text) override {
    abouts_.push_back(name + ": " + text);
  }

  // A menu as a backend would show it, in short: "text", "[x] text" for a checked item,
  // "text <Ctrl+K>" for one with an accelerator, "(text)" for a disabled one, "---" for a
  // separator, {"text": [items]} for a submenu.
  static json outline(const dremin::MenuItem& item) {
    using Kind = dremin::MenuItemKind;
    // Separators are recognised before any text is read, so whatever text or state such an item
    // has does not show. Other predefined items go on below and appear by their text, for example
    // "Quit".
    if (item.kind == Kind::Predefined && item.predefined == dremin::PredefinedAction::Separator) {
      return "---";
    }
    // The marks are added from the inside out: check box, then accelerator, then the parentheses
    // of a disabled item around all of it. An unchecked "Wrap" with Alt+Z becomes "[ ] Wrap
    // <Alt+Z>", and disabling it would give "([ ] Wrap <Alt+Z>)". Expected texts in the tests
    // depend on this order.
    std::string text = item.text;
    if (item.kind == Kind::Check) text = (item.checked ? "[x] " : "[ ] ") + text;
    if (item.accelerator) text += " <" + dremin::accelerator_label(*item.accelerator) + ">";
    if (!item.enabled) text = "(" + text + ")";
    // Leaves end here as plain strings; what follows handles the two kinds that hold items.
    if (item.kind != Kind::Menu && item.kind != Kind::Submenu) return text;
    json items = json::array();
    for (const auto& child : item.items) items.push_back(outline(*child));
    // A menu is its bare list of items, since its own text is not shown. A submenu is an object
    // with one key, its text. The double braces matter: nlohmann's json reads a list of one pair
    // that starts with a string as an object, where single braces would give an array of two.
    return item.kind == Kind::Menu ? items : json{{text, items}};
  }

  std::vector<dremin::WindowAction> actions_;
  std::vector<json> bars_;    // each menu bar the window was given, in outline
  std::vector<json> popups_;  // {menu, at} of each popup
  // The callback of the latest menu bar only. A test calls it with an item's resource id, as the
  // platform would on a click. It is empty until the window has been given a bar, so the tests run
  // the loop's turn first.
  dremin::MenuActivated bar_activated_;
  dremin::MenuActivated popup_activated_;
  std::vector<dremin::EditingCommand> editing_;
  std::vector<std::string> abouts_;
  std::pair<int, int> size_;
  // True from the start so that dragging works by default; a test clears it to see the refusal.
  bool button_held_ = true;
  int drags_ = 0;
  std::vector<dremin::ResizeEdge> resize_edges_;
  std::vector<dremin::SizeLimits> limits_;
  std::vector<std::uint32_t> icons_;  // the width of each icon set, 0 for none
  std::vector<std::optional<dremin::Attention>> attention_;
  std::pair<double, double> cursor_at_;
  std::optional<dremin::Theme> theme_;
  std::vector<std::optional<dremin::Color>> background_;
  std::vector<std::optional<dremin::Rect>> webview_bounds_;
  // The bodies of scripts run through run_script, which the pointer's shape and printing use.
  // Event deliveries do not come through here.
  std::vector<std::string> scripts_;
  int clears_ = 0;
  std::vector<std::pair<dremin::WindowSwitch, bool>> switches_;

 private:
  std::string label_;
  PageCalls& pages_;
  // Set here and not from the window's configuration, so the title of a newly described window has
  // to be checked in the application's configuration instead.
  std::string title_ = "Ravo";
  dremin::WindowStates states_{.resizable = true, .visible = true};
};

// The local origin the recorded backend serves the application's assets under.
constexpr std::string_view kTestOrigin = "dremin://localhost";

// What the tray was asked to show of one icon, and what the test reports of it.
struct TrayRecord {
  // The first entry is the look the icon was made with and each update adds one, so a size of 1
  // means that nothing changed it since.
  std::vector<json> looks;  // each look it was given, in outline
  int menus_shown = 0;
  // Set when the native tray object is destroyed, which is the way an icon leaves the tray here.
  bool gone = false;
  dremin::TrayEventReported reported;
  dremin::MenuActivated activated;
};

// An icon in the tray. It writes to a record it shares with the backend, so the test can still
// read `gone` and the counts after the application has destroyed the icon itself.
class RecordedTray final : public dremin::NativeTray {
 public:
  explicit RecordedTray(std::shared_ptr<TrayRecord> record) : record_(std::move(record)) {}
  // Copying is ruled out because the destructor reports the icon as gone: the end of a short-lived
  // copy would mark an icon that is still shown.
  RecordedTray(const RecordedTray&) = delete;
  RecordedTray& operator=(const RecordedTray&) = delete;
  ~RecordedTray() override { record_->gone = true; }
  dremin::Status update(const dremin::TrayLook& look) override {
    record_->looks.push_back(outline(look));
    return dremin::Done{};
  }
  dremin::Status show_menu() override {
    ++record_->menus_shown;
    return dremin::Done{};
  }

  // A look in short: {icon: [width, height] or null, tooltip, title, visible, menu (in outline)
  // or null, left, right}.
  static json outline(const dremin::TrayLook& look) {
    // The picture is reduced to its size, which is enough to tell icons apart as long as a test
    // uses images of different sizes, as the tray test does with 2 by 3 and 1 by 1.
    return {{"icon", look.icon ? json{look.icon->width, look.icon->height} : json()},
            {"tooltip", look.tooltip},
            {"title", look.title},
            {"visible", look.visible},
            {"menu", look.menu ? RecordedWindow::outline(*look.menu) : json()},
            {"left", look.menu_on_left_click},
            {"right", look.menu_on_right_click}};
  }

 private:
  std::shared_ptr<TrayRecord> record_;
};

// The platform as the application sees it, without a display. Most requests succeed at once and
// are recorded; three kinds wait until a test moves them on: work for idle turns, open dialogs,
// and page deliveries when `run_at_once` is off. Switches such as `session_bus_`, `tray_refusal_`
// and `opens_at_run_time_` make it refuse.
class RecordedBackend final : public dremin::Backend {
 public:
  explicit RecordedBackend(dremin::PathStyle style, bool host_shows_menu = false)
      : style_(style), host_shows_menu_(host_shows_menu) {}
  // The test's own thread plays the main thread, so no work has to be handed over to another one
  // and the order of calls is fixed.
  [[nodiscard]] bool on_main_thread() const override { return true; }
  // What a window opened at run time may set here.
  [[nodiscard]] dremin::SettingSet honoured_settings() const override {
    // A window description that names a setting outside this set is refused; the window test tries
    // `shadow` for that.
    return {"title", "maximizable"};
  }
  // As a platform without the window's content protection.
  [[nodiscard]] std::span<const dremin::UnsupportedCommand> unsupported_commands() const override {
    // Static, because the function returns a span: a local array would be gone by the time the
    // caller looks at it.
    static constexpr dremin::UnsupportedCommand kLacking[] = {
        {"window", "set_content_protected", "this stand-in cannot hide a window's pixels"}};
    return kLacking;
  }
  [[nodiscard]] std::string_view app_origin() const override { return kTestOrigin; }
  dremin::Status init(dremin::Application& /*app*/) override { return dremin::Done{}; }
  dremin::Status fill_random(std::span<std::uint8_t> bytes) override {
    // The same bytes on every run, so nothing built from them varies between runs.
    std::ranges::fill(bytes, 0xAB);
    return dremin::Done{};
  }
  // Returns immediately; the tests stand in the loop's place and give it turns through
  // run_idle_turns.
  int run_loop() override { return 0; }
  // The two ways to end are kept apart. The closing of the last window arrives here, while the
  // exit command and the Quit item arrive in exit_from_loop with their code.
  void quit_loop() override { ++quits_; }
  void exit_from_loop(int code) override { exit_codes_.push_back(code); }
  void wake_for_posted_work() override {}
  // Nothing runs here. Work waits until a test calls run_idle_turns, which lets a test look at the
  // state between asking for a change and its being carried out.
  void call_when_idle(std::function<void()> work) override { idle_.push_back(std::move(work)); }
  dremin::Result<std::unique_ptr<dremin::NativeWindow>> create_window(
      const dremin::WindowConfig& config) override {
    // Only the label is taken from the description. Settings such as `maximizable` are therefore
    // answered by the application from its own configuration.
    return std::unique_ptr<dremin::NativeWindow>{
        std::make_unique<RecordedWindow>(config.label, pages_)};
  }
  [[nodiscard]] bool opens_windows_at_run_time() const override { return opens_at_run_time_; }
  void set_dark_theme(bool dark) override { dark_ = dark; }
  // Just two folders exist here, and the empty string for the rest is what the path command turns
  // into "this system has no video folder". On Windows the two differ, which shows that an
  // application's log folder is built on the local one and its data folder on the roaming one.
  [[nodiscard]] std::string folder(dremin::Folder which) const override {
    const bool windows = style_ == dremin::PathStyle::Windows;
    if (which == dremin::Folder::Data) {
      return windows ? "C:\\Users\\lan\\AppData\\Roaming" : "/home/lan/.local/share";
    }
    if (which == dremin::Folder::LocalData) {
      return windows ? "C:\\Users\\lan\\AppData\\Local" : "/home/lan/.local/share";
    }
    return {};  // this system has no other folder
  }
  [[nodiscard]] dremin::PathStyle path_style() const override { return style_; }
  [[nodiscard]] dremin::Result<dremin::Image> decode_image(
      std::span<const std::uint8_t> bytes) const override {
    // Exactly four bytes count as an image and become the single pixel of a 1 by 1 picture,
    // unchanged: {9, 8, 7, 6} comes back as the same four bytes. Any other length fails, which
    // gives the tests a decoding error without image files.
    if (bytes.size() != 4) return dremin::Error{"cannot decode the image: unknown image format"};
    return dremin::Image{{bytes.begin(), bytes.end()}, 1, 1};
  }
  void open_uri(const std::string& /*uri*/, const std::optional<std::string>& /*program*/,
                dremin::OpenFinished done) override {
    done(dremin::Done{});
  }
  void reveal_items(const std::vector<std::string>& /*paths*/, dremin::OpenFinished done) override {
    done(dremin::Done{});
  }
  [[nodiscard]] std::string file_uri(const std::string& path) const override {
    return "file://" + path;
  }
  // Dialogs stay open until the test answers them.
  void show_file_dialog(const std::string& window_label, const dremin::FileDialog& dialog,
                        dremin::FilesChosen done) override {
    // Keeps the answer function with the request, so the test decides when and how the dialog
    // closes and can check that no reply was sent before that.
    file_dialogs_.push_back({window_label, dialog, std::move(done)});
  }
  void show_message_dialog(const std::string& window_label, const dremin::MessageDialog& dialog,
                           dremin::MessageAnswered done) override {
    message_dialogs_.push_back({window_label, dialog, std::move(done)});
  }
  // Empty until something was written, which the page sees as null and not as an empty text.
  void read_clipboard_text(dremin::ClipboardTextRead done) override { done(clipboard_text_); }
  dremin::Status write_clipboard_text(const std::string& text) override {
    clipboard_text_ = text;
    return dremin::Done{};
  }
  void read_clipboard_image(dremin::ClipboardImageRead done) override { done(clipboard_image_); }
  dremin::Status write_clipboard_image(const dremin::Image& image) override {
    clipboard_image_ = image;
    return dremin::Done{};
  }
  dremin::Status send_notification(const dremin::Notification& notification) override {
    // Fails before recording, so a refused notification does not show up in the list.
    if (!session_bus_) return dremin::Error{"notifications need the session bus"};
    notifications_.push_back(notification);
    return dremin::Done{};
  }

  [[nodiscard]] dremin::TrayTraits tray_traits() const override {
    // Where the tray's host shows the menu itself, the application must not open it on clicks, and
    // the command to show it is answered as not supported.
    return {.host_shows_menu = host_shows_menu_};
  }
  // The desktop takes each icon at once, unless the test has it refuse.
  void create_tray(const dremin::TrayLook& look, dremin::TrayEventReported reported,
                   dremin::MenuActivated activated, dremin::TrayMade done) override {
    // The refusal goes through the same callback as success, and no record is made, so `trays_`
    // counts only icons that reached the tray.
    if (tray_refusal_) {
      done(dremin::Error{*tray_refusal_});
      return;
    }
    // The record is complete and in the list before `done` is called, so whatever the application
    // does with the new icon inside that callback finds it. The list keeps its own share, which is
    // what lets a test read the record after the icon has gone.
    auto record = std::make_shared<TrayRecord>();
    record->looks.push_back(RecordedTray::outline(look));
    record->reported = std::move(reported);
    record->activated = std::move(activated);
    trays_.push_back(record);
    done(std::unique_ptr<dremin::NativeTray>{std::make_unique<RecordedTray>(record)});
  }

  // Runs the loop's idle turns until none is asked for; how many ran.
  int run_idle_turns() {
    // One turn is one batch of waiting work. What that work asks for is left to the next turn, so
    // the count tells how many turns a chain needed. Work that asked for another turn every time
    // would keep this from returning.
    int turns = 0;
    while (!idle_.empty()) {
      // Swapping the list out first lets the work add to `idle_` while the batch is being walked;
      // adding to the walked vector could move its elements away.
      auto due = std::exchange(idle_, {});
      for (auto& work : due) work();
      ++turns;
    }
    return turns;
  }

  dremin::PathStyle style_;
  struct ShownFileDialog {
    std::string window;
    dremin::FileDialog dialog;
    dremin::FilesChosen done;
  };
  struct ShownMessageDialog {
    std::string window;
    dremin::MessageDialog dialog;
    dremin::MessageAnswered done;
  };
  std::vector<ShownFileDialog> file_dialogs_;
  std::vector<ShownMessageDialog> message_dialogs_;
  std::optional<std::string> clipboard_text_;
  std::optional<dremin::Image> clipboard_image_;
  std::vector<dremin::Notification> notifications_;
  bool session_bus_ = true;

  // Fixed at construction, since the fixture passes it through before the application is built.
  bool host_shows_menu_;
  std::optional<std::string> tray_refusal_;  // the desktop's answer to a new icon
  // In the order in which the icons were made. Records stay after an icon is removed, so an index
  // keeps meaning the same icon through a test.
  std::vector<std::shared_ptr<TrayRecord>> trays_;

  PageCalls pages_;
  // A shorter name for the list inside `pages_`. It has to be declared after `pages_`, because
  // members are initialised in the order of their declaration and this one refers into that one.
  std::vector<Delivery>& deliveries_ = pages_.deliveries;
  std::vector<std::function<void()>> idle_;
  std::vector<int> exit_codes_;
  int quits_ = 0;
  bool dark_ = false;
  bool opens_at_run_time_ = true;
};

// The namespaces define one command each that no table of this platform has, and the window's
// one that the stand-in platform lacks.
constexpr std::string_view kMenuPermissions[] = {"allow-set-as-help-menu-for-nsapp"};
// Names here are a command's name behind "allow-", with dashes for underscores:
// "allow-activity-name" defines `activity_name`. The application has no such command in its table,
// and since the namespace defines it, a call is answered as not supported instead of being left
// unhandled.
constexpr std::string_view kWindowPermissions[] = {"allow-activity-name",
                                                   "allow-set-content-protected"};
// `show_menu` is listed although the application implements it: where the tray host shows menus
// itself, the command is taken away, and it can be answered as not supported just because the
// namespace defines it.
constexpr std::string_view kTrayPermissions[] = {"allow-set-icon-as-template",
                                                 "allow-set-temp-dir-path", "allow-show-menu"};
// The clipboard's namespace is left out on purpose: the test for unsupported commands calls
// `read_html` there and expects no answer at all.
constexpr dremin::NamespaceRecord kNamespaces[] = {{"core:menu", kMenuPermissions},
                                                   {"core:tray", kTrayPermissions},
                                                   {"core:window", kWindowPermissions}};

// Pages of window "main" may notify; those of "other" may not.
constexpr std::string_view kMainWindow[] = {"main"};
// The window list is the part that matters to the tests: it names "main" and leaves out "other",
// so the same question about notifications is answered "granted" to one and "denied" to the other.
constexpr dremin::GrantRecord kMainGrants[] = {{.context = dremin::ExecutionContext::Local,
                                                .remote_urls = {},
                                                .windows = kMainWindow,
                                                .webviews = {},
                                                .scope_id = std::nullopt}};
// Permission to notify is read from this table. The fixture calls facilities directly, past the
// dispatcher, so commands absent from the table can still be called in the tests.
constexpr dremin::CommandGrants kAllowed[] = {{"plugin:notification|notify", kMainGrants}};

// Two windows, so that tests can check that a change to one leaves the other alone. Both are made
// not maximizable, which differs from the default: a window created later without that setting
// answers true, so a configured value can be told from a default one.
dremin::AppContext test_context() {
  dremin::AppContext context;
  context.config.identifier = "vn.example.app";
  for (const char* label : {"main", "other"}) {
    dremin::WindowConfig window;
    window.label = label;
    window.maximizable = false;
    context.config.windows.push_back(window);
  }
  context.permissions.namespaces = kNamespaces;
  context.permissions.allowed_commands = kAllowed;
  return context;
}

// ---- the application with its built-in facilities, and calls to them ----

struct Case {
  // One call and its answer. Cases in a table share one application and run from top to bottom, so
  // an earlier one may set up a later one.
  std::string facility;
  std::string command;
  nlohmann::json args;
  nlohmann::json expected;  // {"ok": value} or {"error": text}
};

// An application with its built-in facilities over the recorded backend, with the windows "main"
// and "other" open. Tests call a facility's command directly, by call() or reply() when it answers
// at once and by start() when it answers later, and then look at what the backend or its windows
// recorded.
class Facilities : public testing::Test {
 protected:
  // Subclasses choose the path rules or the tray's behaviour here, because the backend has to be
  // settled before the application is built on it. The window-closed hook writes to `closed_`, and
  // the exit hook is left empty.
  explicit Facilities(dremin::PathStyle style = dremin::PathStyle::Posix,
                      bool host_shows_menu = false)
      : backend_(style, host_shows_menu),
        app_(backend_, test_context(), {}, {}, dremin::BuildFlavour::Release, {},
             {.window_closed = [this](const std::string& label) { closed_.push_back(label); },
              .exit = {}}) {
    app_.add_builtin_facilities();
    // An EXPECT, because the fatal ASSERT macros of GoogleTest cannot be used in a constructor.
    // The windows have to exist before any test body runs, since window() dereferences what it
    // finds.
    EXPECT_TRUE(app_.create_startup_windows().ok());
  }

  // `handled` false with no replies means the facility does not know the command; an error reply
  // with `handled` true means that it knows the command and refuses it. Several tests depend on
  // that difference.
  struct Answer {
    bool handled = false;
    std::vector<CommandReply> replies;
  };

  // Calls `facility`'s `command` from the web view `caller`, as the dispatcher would.
  Answer call(const std::string& facility, const std::string& command, dremin::Payload payload,
              const std::string& caller = "main", const std::string& frame = "") {
    // As the bridge reads it: numbers that are not negative are unsigned.
    if (auto* args = std::get_if<json>(&payload)) *args = json::parse(args->dump());
    // The reply function below writes to this local by reference, so call() fits commands that
    // answer before the handler returns. For one that answers later, such as a dialog, use
    // start(), whose replies live on the heap.
    Answer answer;
    auto state = std::make_shared<dremin::ReplyState>(
        [&answer](CommandReply reply) { answer.replies.push_back(std::move(reply)); });
    dremin::CommandRequest request{
        .command = "plugin:" + facility + "|" + command,
        .payload = std::move(payload),
        .reply = dremin::ReplyChannel{state},
        .grant = {},
        .window_label = caller,
        .frame = frame,
        .origin = std::string{kTestOrigin},
        .local_origin = true,
    };
    // The facility gets the bare command name, while the request carries the full
    // "plugin:facility|command" form that appears in texts such as the one for unsupported
    // commands.
    answer.handled = app_.facilities().at(facility)->handle(command, request);
    // Only what the facility sent: an unhandled call is the dispatcher's to answer.
    Answer result = answer;
    // Done after the copy above, so that whatever giving up the channel may still send cannot get
    // into the result.
    request.reply.release();
    return result;
  }

  // The one reply of a call, as {"ok": value} or {"error": text}.
  json reply(const std::string& facility, const std::string& command, json args,
             const std::string& caller = "main", const std::string& frame = "") {
    Answer answer = call(facility, command, std::move(args), caller, frame);
    // EXPECT and an early return take the place of ASSERT, which GoogleTest allows only in
    // functions returning void. A wrong number of replies is reported, and null is returned so
    // that the caller's comparison fails too instead of reading a reply that is not there.
    EXPECT_TRUE(answer.handled) << command;
    EXPECT_EQ(answer.replies.size(), 1U) << command;
    if (answer.replies.size() != 1) return nullptr;
    const CommandReply& only = answer.replies.front();
    return only.kind == CommandReply::Kind::Success ? json{{"ok", only.value}}
                                                    : json{{"error", only.value}};
  }

  // Runs the cases in order against the same application. The order can matter: resource ids are
  // counted up, and a title set by one case is read by the next, so moving a line in a table may
  // change what others should expect.
  void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(reply(c.facility, c.command, c.args), c.expected)
          << c.facility << "|" << c.command << " " << c.args.dump();
    }
  }

  // Starts a call that answers later; its replies, as they come.
  std::shared_ptr<std::vector<json>> start(const std::string& facility, const std::string& command,
                                           json args, const std::string& caller = "main") {
    // Shared between the caller and the reply function, so an answer that comes long after this
    // returns still has somewhere to go, even if the test has dropped its own copy.
    auto replies = std::make_shared<std::vector<json>>();
    auto state = std::make_shared<dremin::ReplyState>([replies](CommandReply reply) {
      replies->push_back(reply.kind == CommandReply::Kind::Success ? json{{"ok", reply.value}}
                                                                   : json{{"error", reply.value}});
    });
    // No frame is named, so the call comes from the document with the empty name. The reply
    // channel is not released here, because the facility may have taken it to answer later.
    dremin::CommandRequest request{
        .command = "plugin:" + facility + "|" + command,
        .payload = json::parse(args.dump()),
        .reply = dremin::ReplyChannel{state},
        .grant = {},
        .window_label = caller,
        .origin = std::string{kTestOrigin},
        .local_origin = true,
    };
    EXPECT_TRUE(app_.facilities().at(facility)->handle(command, request)) << command;
    return replies;
  }

  // The cast holds because the backend makes no other kind of window. The label must belong to an
  // open window: the pointer is dereferenced unchecked, so do not call this after window_destroyed
  // for the same label.
  RecordedWindow& window(const std::string& label) {
    return static_cast<RecordedWindow&>(*app_.window(label));
  }

  RecordedBackend backend_;
  std::vector<std::string> closed_;  // what the window-closed hook heard
  // Declared last, so it is built after the backend and the `closed_` list and destroyed before
  // them. It refers to the backend, and its hook writes to the list, so both have to outlive it.
  dremin::Application app_;
};

// Errors share one form, "invalid args `name` for command `command`: reason", and pages may depend
// on the words, so whole texts are compared. The first case sets the title of "main", which the
// later one with a null label reads back; the title of "other" is still the initial one.
TEST_F(Facilities, ArgumentsAreReadWithTheShellsErrorTexts) {
  const std::vector<Case> cases = {
      // strings
      {"window", "set_title", {{"value", "Chào"}}, {{"ok", nullptr}}},
      {"window",
       "set_title",
       json::object(),
       {{"error",
         "invalid args `value` for command `set_title`: command set_title missing "
         "required key value"}}},
      {"window",
       "set_title",
       {{"value", 7}},
       {{"error",
         "invalid args `value` for command `set_title`: invalid type: integer `7`, "
         "expected a borrowed string"}}},
      // optional strings: absent and null are the calling window, anything else must be text
      {"window", "title", {{"label", nullptr}}, {{"ok", "Chào"}}},
      {"window", "title", {{"label", "other"}}, {{"ok", "Ravo"}}},
      {"window",
       "title",
       {{"label", false}},
       {{"error",
         "invalid args `label` for command `title`: invalid type: boolean `false`, "
         "expected a string"}}},
      {"window", "title", {{"label", "nope"}}, {{"error", "window `nope` not found"}}},
      {"webview", "webview_size", {{"label", "nope"}}, {{"error", "webview `nope` not found"}}},
      // booleans
      {"window",
       "set_resizable",
       {{"value", "yes"}},
       {{"error",
         "invalid args `value` for command `set_resizable`: invalid type: string "
         "\"yes\", expected a boolean"}}},
      // numbers
      {"window",
       "monitor_from_point",
       {{"x", 1200}, {"y", "1"}},
       {{"error",
         "invalid args `y` for command `monitor_from_point`: invalid type: string "
         "\"1\", expected a number"}}},
      // lists of strings
      {"path", "join", {{"paths", {"a", "b"}}}, {{"ok", "a/b"}}},
      {"path",
       "join",
       {{"paths", "a"}},
       {{"error",
         "invalid args `paths` for command `join`: invalid type: string \"a\", "
         "expected a sequence of strings"}}},
      {"path",
       "join",
       {{"paths", {"a", 1}}},
       {{"error",
         "invalid args `paths` for command `join`: invalid type: integer `1`, "
         "expected a string"}}},
      // commands' own checks
      {"window",
       "set_size",
       {{"value", {{"width", 0}, {"height", 5}}}},
       {{"error", "invalid args `value` for command `set_size`: a size must be at least 1 by 1"}}},
      {"window",
       "set_size",
       {{"value", {{"width", 3}}}},
       {{"error",
         "invalid args `value` for command `set_size`: expected an object with the "
         "numbers `width` and `height`"}}},
      {"app",
       "set_app_theme",
       {{"theme", "blue"}},
       {{"error",
         "invalid args `theme` for command `set_app_theme`: expected \"light\", "
         "\"dark\" or null"}}},
  };
  // In the bytes case that follows, the error names `label` and not `value`: the command reads
  // which window it is for before it reads what to set, and the first argument it cannot read is
  // the one reported.
  expect_cases(cases);
  // A bytes payload has no named arguments.
  EXPECT_EQ(call("window", "set_title", std::vector<std::uint8_t>{1, 2}).replies.front().value,
            "invalid args `label` for command `set_title`: command set_title expected a value for "
            "key label but the IPC call used a bytes payload");
}

// The window reports logical pixels and its scale is 2, so the inner position 10,20 is answered as
// 20,40, the outer size 402 by 330 as 804 by 660 and the cursor at 3,4 as 6,8. Sizes are rounded
// after multiplying.
TEST_F(Facilities, ResultsComeFromThePlatformInPhysicalPixels) {
  // The monitor at scale 1 keeps its numbers. Its work area is 30 pixels lower and shorter than
  // the whole, so the two cannot be mistaken for each other.
  const json left_monitor = {
      {"name", "left"},
      {"size", {{"width", 1000}, {"height", 800}}},
      {"position", {{"x", 0}, {"y", 0}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1000}, {"height", 770}}}}},
      {"scaleFactor", 1.0},
  };
  const std::vector<Case> cases = {
      {"window", "get_all_windows", json::object(), {{"ok", {"main", "other"}}}},
      {"window", "inner_position", json::object(), {{"ok", {{"x", 20}, {"y", 40}}}}},
      {"window", "inner_size", json::object(), {{"ok", {{"width", 801}, {"height", 600}}}}},
      {"window", "outer_size", json::object(), {{"ok", {{"width", 804}, {"height", 660}}}}},
      {"window", "is_resizable", json::object(), {{"ok", true}}},
      {"window", "is_maximizable", json::object(), {{"ok", false}}},  // as configured
      {"window", "is_always_on_top", json::object(), {{"ok", false}}},
      {"window", "set_always_on_top", {{"value", true}}, {{"ok", nullptr}}},
      {"window", "is_always_on_top", json::object(), {{"ok", true}}},         // as last set
      {"window", "primary_monitor", json::object(), {{"ok", left_monitor}}},  // the first
      {"window",
       "monitor_from_point",
       {{"x", 2100}, {"y", 10}},
       {{"ok",
         {{"name", nullptr},
          {"size", {{"width", 1000}, {"height", 800}}},
          {"position", {{"x", 2000}, {"y", 0}}},
          {"workArea",
           {{"position", {{"x", 2000}, {"y", 0}}}, {"size", {{"width", 1000}, {"height", 800}}}}},
          {"scaleFactor", 2.0}}}}},
      {"window", "monitor_from_point", {{"x", -1}, {"y", 0}}, {{"ok", nullptr}}},
      {"window", "cursor_position", json::object(), {{"ok", {{"x", 6}, {"y", 8}}}}},
      {"webview",
       "get_all_webviews",
       json::object(),
       {{"ok",
         {{{"label", "main"}, {"windowLabel", "main"}},
          {{"label", "other"}, {"windowLabel", "other"}}}}}},
      {"webview", "webview_size", json::object(), {{"ok", {{"width", 801}, {"height", 600}}}}},
      {"webview",
       "internal_toggle_devtools",
       json::object(),
       {{"error",
         "plugin:webview|internal_toggle_devtools: the developer tools are not enabled for this "
         "web view"}}},
      {"app", "set_app_theme", {{"theme", "dark"}}, {{"ok", nullptr}}},
      {"path",
       "resolve_directory",
       {{"directory", "appLog"}, {"path", "today.log"}},
       {{"ok", "/home/lan/.local/share/vn.example.app/logs/today.log"}}},
      {"path",
       "resolve_directory",
       {{"directory", "video"}},
       {{"error",
         "invalid args `directory` for command `resolve_directory`: this system has no "
         "video folder"}}},
      {"path",
       "resolve_directory",
       {{"directory", "attic"}},
       {{"error",
         "invalid args `directory` for command `resolve_directory`: unknown folder "
         "`attic`"}}},
      {"path",
       "resolve_directory",
       {{"directory", "data"}, {"path", "../etc"}},
       {{"error",
         "invalid args `path` for command `resolve_directory`: must be relative and "
         "stay inside the folder"}}},
  };
  expect_cases(cases);
  EXPECT_TRUE(backend_.dark_);

  // Toggling the maximized state is offered only where the window may be maximized.
  EXPECT_EQ(reply("window", "internal_toggle_maximize", json::object()), (json{{"ok", nullptr}}));
  // The window is configured as not maximizable, so the internal command succeeds without acting.
  // The public command next to it does not look at that setting and reaches the platform.
  EXPECT_TRUE(window("main").actions_.empty());
  EXPECT_EQ(reply("window", "toggle_maximize", json::object()), (json{{"ok", nullptr}}));
  EXPECT_EQ(window("main").actions_, std::vector{dremin::WindowAction::ToggleMaximize});
}

// On Windows the path commands answer by its rules, the application's folders included.
class WindowsFacilities : public Facilities {
 protected:
  // Only the path rules and folders of the backend change. The test runs on any system, because
  // the commands follow the backend's style and not the machine's.
  WindowsFacilities() : Facilities(dremin::PathStyle::Windows) {}
};

TEST_F(WindowsFacilities, PathsFollowTheSystemsRules) {
  // One text for all the ways out of the folder, used by the loop further down.
  const std::string refused =
      "invalid args `path` for command `resolve_directory`: must be relative and stay inside "
      "the folder";
  // Both kinds of slash are read and backslashes are written: "C:\Users", "lan/x" and "..\y" join
  // to C:\Users\lan\x\..\y, which is C:\Users\lan\y. "C:x" is relative to the current folder of
  // drive C and so is not absolute. A dot in a folder's name gives the file below it no extension.
  std::vector<Case> cases = {
      {"path", "join", {{"paths", {"C:\\Users", "lan/x", "..\\y"}}}, {{"ok", "C:\\Users\\lan\\y"}}},
      {"path",
       "normalize",
       {{"path", "//server/share/a/./b/.."}},
       {{"ok", "\\\\server\\share\\a"}}},
      {"path", "is_absolute", {{"path", "C:x"}}, {{"ok", false}}},
      {"path", "is_absolute", {{"path", "C:\\x"}}, {{"ok", true}}},
      {"path", "dirname", {{"path", "C:\\a\\b"}}, {{"ok", "C:\\a"}}},
      {"path", "basename", {{"path", "C:\\a\\b.txt"}, {"ext", ".txt"}}, {{"ok", "b"}}},
      {"path", "extname", {{"path", "C:\\a.b\\c"}}, {{"ok", ""}}},
      {"path", "resolve", {{"paths", {"D:\\data", "x/../y"}}}, {{"ok", "D:\\data\\y"}}},
      {"path",
       "resolve_directory",
       {{"directory", "appData"}, {"path", "a/b.json"}},
       {{"ok", "C:\\Users\\lan\\AppData\\Roaming\\vn.example.app\\a\\b.json"}}},
      {"path",
       "resolve_directory",
       {{"directory", "appLog"}, {"path", "today.log"}},
       {{"ok", "C:\\Users\\lan\\AppData\\Local\\vn.example.app\\logs\\today.log"}}},
      {"path",
       "resolve_directory",
       {{"directory", "appLocalData"}},
       {{"ok", "C:\\Users\\lan\\AppData\\Local\\vn.example.app"}}},
  };
  // Each leaves the folder in its own way: climbing at once; climbing after a step in, where
  // "a\..\..\b" ends one level above; a path relative to a drive; the root of the current drive;
  // another drive; and a colon inside a name, which on Windows marks a drive or a stream of a
  // file.
  for (const char* outside : {"..\\etc", "a\\..\\..\\b", "C:x", "\\x", "D:\\x", "a:stream"}) {
    cases.push_back({"path",
                     "resolve_directory",
                     {{"directory", "appData"}, {"path", outside}},
                     {{"error", refused}}});
  }
  expect_cases(cases);
}

// The global interface offers the separators of the system the app runs on.
TEST(GlobalInterface, OffersTheSystemsPathSeparators) {
  // The expected parts are JSON as it stands in the script. In the raw string the two backslashes
  // are literal: they are JSON's escape for the one backslash that the page gets.
  const std::pair<dremin::PathStyle, std::string> cases[] = {
      {dremin::PathStyle::Posix, R"({"delimiter":":","sep":"/"})"},
      {dremin::PathStyle::Windows, R"({"delimiter":";","sep":"\\"})"},
  };
  for (const auto& [style, separators] : cases) {
    SCOPED_TRACE(separators);
    // A new backend and application for each style, since the scripts are prepared with the
    // separators of the backend they were built for. The fixture is not used because the context
    // needs the global interface switched on before the application exists.
    RecordedBackend backend(style);
    dremin::AppContext context = test_context();
    context.config.globalScriptInterface = true;
    context.global_scripts = {dremin::scripts::kGlobalInterface};
    dremin::Application app(backend, std::move(context), {}, {});
    app.add_builtin_facilities();
    // Comes before the scripts are read: the test looks at what the facilities have made ready for
    // the pages, not at the raw script that went into the context.
    app.initialize_facilities();
    const auto& scripts = app.page_scripts();
    // Exactly one script may carry the separators; a second one would mean that the interface was
    // added twice.
    EXPECT_EQ(std::ranges::count_if(scripts,
                                    [&](const std::string& script) {
                                      return script.find(separators) != std::string::npos;
                                    }),
              1);
    // The placeholder must be gone from all scripts, not just from the one that was found, because
    // any left over would reach a page as it is.
    for (const std::string& script : scripts) {
      EXPECT_EQ(script.find("__DREMIN_PATH_SEPARATORS__"), std::string::npos);
    }
  }
}

// The page's request alone is not enough to move a window; the platform checks the button. The
// count stays at 1 after the refusal, which shows that no second drag began.
TEST_F(Facilities, DraggingMovesTheWindowOnlyWhileThePrimaryButtonIsHeld) {
  EXPECT_EQ(reply("window", "start_dragging", json::object()), (json{{"ok", nullptr}}));
  EXPECT_EQ(window("main").drags_, 1);
  window("main").button_held_ = false;
  EXPECT_EQ(reply("window", "start_dragging", json::object()),
            (json{{"error", "the primary button is not held"}}));
  EXPECT_EQ(window("main").drags_, 1);
}

// Three outcomes: a command that the namespace defines and the platform lacks is handled with an
// error; a command that the namespace does not define is not handled; and neither is one whose
// whole namespace is absent from the context, even though the clipboard facility exists.
TEST_F(Facilities, CommandsTheNamespaceDefinesButThisPlatformLacksAreNotSupported) {
  const struct {
    std::string facility;
    std::string command;
    bool handled;
    std::string message;
  } cases[] = {
      {"menu", "set_as_help_menu_for_nsapp", true,
       "plugin:menu|set_as_help_menu_for_nsapp is not supported on this platform"},
      {"window", "activity_name", true,
       "plugin:window|activity_name is not supported on this platform"},
      {"menu", "spin", false, ""},  // not a command of the namespace
      {"tray", "set_icon_as_template", true,
       "plugin:tray|set_icon_as_template is not supported on this platform"},
      {"tray", "set_temp_dir_path", true,
       "plugin:tray|set_temp_dir_path is not supported on this platform"},
      {"clipboard", "read_html", false, ""},  // a namespace the context does not define
  };
  for (const auto& c : cases) {
    const Answer answer = call(c.facility, c.command, json::object());
    EXPECT_EQ(answer.handled, c.handled) << c.facility << "|" << c.command;
    if (c.handled) {
      ASSERT_EQ(answer.replies.size(), 1U);
      EXPECT_EQ(answer.replies[0].kind, CommandReply::Kind::Error);
      EXPECT_EQ(answer.replies[0].value, c.message);
    } else {
      EXPECT_TRUE(answer.replies.empty()) << c.facility << "|" << c.command;
    }
  }
}

// Runs a whole table first and then compares the window's records. As refused calls leave no
// entry, the exact lists prove both that the accepted ones arrived in order and that the refused
// ones did not arrive.
TEST_F(Facilities, WindowChangesReachThePlatformAsTheyWereAskedFor) {
  using dremin::WindowSwitch;
  // The order is part of the test: the three size limits build on one another, and is_maximizable
  // is read right after the call that changes it from the configured false.
  const std::vector<Case> cases = {
      {"window", "set_min_size", {{"value", {{"width", 320}, {"height", 200}}}}, {{"ok", nullptr}}},
      {"window",
       "set_max_size",
       {{"value", {{"width", 1200}, {"height", 900}}}},
       {{"ok", nullptr}}},
      {"window", "set_min_size", {{"value", nullptr}}, {{"ok", nullptr}}},  // the maximum stays
      {"window",
       "set_size_constraints",
       {{"value", {{"minWidth", 100}, {"maxHeight", 500}}}},
       {{"ok", nullptr}}},
      {"window",
       "set_size_constraints",
       {{"value", {{"minWidth", 100}, {"depth", 3}}}},
       {{"error",
         "invalid args `value` for command `set_size_constraints`: expected only minWidth, "
         "minHeight, maxWidth and maxHeight"}}},
      {"window",
       "set_min_size",
       {{"value", {{"width", -1}, {"height", 2}}}},
       {{"error", "invalid args `value` for command `set_min_size`: a size cannot be negative"}}},
      {"window", "set_maximizable", {{"value", true}}, {{"ok", nullptr}}},
      {"window", "is_maximizable", json::object(), {{"ok", true}}},  // as last set
      {"window", "set_minimizable", {{"value", false}}, {{"ok", nullptr}}},
      {"window", "is_minimizable", json::object(), {{"ok", false}}},
      {"window", "set_always_on_bottom", {{"value", true}}, {{"ok", nullptr}}},
      {"window", "set_focusable", {{"value", false}}, {{"ok", nullptr}}},
      {"window", "set_ignore_cursor_events", {{"value", true}}, {{"ok", nullptr}}},
      {"window", "request_user_attention", {{"value", 1}}, {{"ok", nullptr}}},
      {"window", "request_user_attention", {{"value", "informational"}}, {{"ok", nullptr}}},
      {"window", "request_user_attention", {{"value", nullptr}}, {{"ok", nullptr}}},
      {"window",
       "request_user_attention",
       {{"value", 3}},
       {{"error",
         "invalid args `value` for command `request_user_attention`: expected 1 (\"critical\"), "
         "2 (\"informational\") or null"}}},
      {"window", "set_cursor_position", {{"value", {{"x", 5}, {"y", 6}}}}, {{"ok", nullptr}}},
      {"window", "start_resize_dragging", {{"value", "SouthEast"}}, {{"ok", nullptr}}},
      {"window",
       "start_resize_dragging",
       {{"value", "Up"}},
       {{"error",
         "invalid args `value` for command `start_resize_dragging`: expected one of North, "
         "South, East, West, NorthEast, NorthWest, SouthEast, SouthWest"}}},
      {"window", "set_theme", {{"value", "dark"}}, {{"ok", nullptr}}},
      {"window", "set_background_color", {{"value", {1, 2, 3}}}, {{"ok", nullptr}}},
      {"window", "set_background_color", {{"value", nullptr}}, {{"ok", nullptr}}},
      {"window",
       "set_background_color",
       {{"value", "red"}},
       {{"error",
         "invalid args `value` for command `set_background_color`: invalid value for "
         "`backgroundColor` in the window description: expected an array of 3 or 4 bytes, "
         "found a string"}}},
      {"window", "set_cursor_icon", {{"value", "wait"}}, {{"ok", nullptr}}},
      {"window", "set_cursor_visible", {{"value", false}}, {{"ok", nullptr}}},
      {"window",
       "set_cursor_icon",
       {{"value", "sparkles"}},
       {{"error",
         "invalid args `value` for command `set_cursor_icon`: unknown cursor icon "
         "`sparkles`"}}},
      {"window", "set_icon", {{"value", 999}}, {{"error", "image resource 999 not found"}}},
      {"window", "set_icon", {{"value", nullptr}}, {{"ok", nullptr}}},
  };
  expect_cases(cases);
  RecordedWindow& main = window("main");
  using Limits = dremin::SizeLimits;
  // The window is given all four limits each time, not only the one that changed. Minimum 320 by
  // 200 is kept when the maximum 1200 by 900 is set; clearing the minimum leaves the maximum;
  // set_size_constraints then replaces all four, so the unnamed ones become empty and just 100 and
  // 500 remain.
  EXPECT_EQ(main.limits_, (std::vector<Limits>{{320, 200, std::nullopt, std::nullopt},
                                               {320, 200, 1200, 900},
                                               {std::nullopt, std::nullopt, 1200, 900},
                                               {100, std::nullopt, std::nullopt, 500}}));
  EXPECT_EQ(main.switches_,
            (std::vector<std::pair<WindowSwitch, bool>>{{WindowSwitch::Maximizable, true},
                                                        {WindowSwitch::Minimizable, false},
                                                        {WindowSwitch::AlwaysOnBottom, true},
                                                        {WindowSwitch::Focusable, false},
                                                        {WindowSwitch::IgnoreCursorEvents, true}}));
  // The number 1 and the name "informational" are two spellings of the same choice, null withdraws
  // the request, and the refused 3 leaves no entry.
  EXPECT_EQ(main.attention_,
            (std::vector<std::optional<dremin::Attention>>{
                dremin::Attention::Critical, dremin::Attention::Informational, std::nullopt}));
  // Passed on as given, without the factor of 2 that cursor_position applies to its answer.
  EXPECT_EQ(main.cursor_at_, (std::pair{5.0, 6.0}));
  EXPECT_EQ(main.resize_edges_, std::vector{dremin::ResizeEdge::SouthEast});
  EXPECT_EQ(main.theme_, dremin::Theme::Dark);
  // Three numbers make an opaque colour: {1, 2, 3} arrives with 255 added as its alpha. The string
  // "red" was refused and left nothing between the colour and its removal.
  EXPECT_EQ(main.background_,
            (std::vector<std::optional<dremin::Color>>{dremin::Color{1, 2, 3, 255}, std::nullopt}));
  // The pointer's shape goes to the page as data: two runs of the shell's style sheet.
  ASSERT_EQ(main.scripts_.size(), 2U);
  // The unknown icon name "sparkles" was refused before any script was run, which is why two
  // scripts and not three are expected.
  EXPECT_NE(main.scripts_[0].find("adoptedStyleSheets"), std::string::npos);
  // One entry for two calls: null asked for the application's own icon, of which there is none,
  // and the unknown resource 999 was refused before it reached the window.
  EXPECT_EQ(main.icons_, std::vector<std::uint32_t>{0});  // no application icon here

  // An image resource becomes the window's icon.
  const json rid = reply("image", "new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  // Stops here on failure, because the next line reads `rid["ok"]` from a const object, and
  // nlohmann's json does not define reading a key that is not there.
  ASSERT_TRUE(rid.contains("ok")) << rid;
  EXPECT_EQ(reply("window", "set_icon", {{"value", rid["ok"]}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(main.icons_, (std::vector<std::uint32_t>{0, 1}));
  // Resizing, as moving, only while the primary button is held.
  main.button_held_ = false;
  // "North" is a valid edge, so the refusal comes from the window and not from the reading of the
  // argument.
  EXPECT_EQ(reply("window", "start_resize_dragging", {{"value", "North"}}),
            (json{{"error", "the primary button is not held"}}));
  // Other windows keep their own flags.
  EXPECT_EQ(reply("window", "is_minimizable", {{"label", "other"}}), (json{{"ok", true}}));
}

// Position and size are set by separate commands while the window takes one rectangle, so each
// command has to fill in the half it was not given.
TEST_F(Facilities, WebViewsArePlacedColouredClearedAndPrinted) {
  // The four accepted placements come in an order in which each depends on the one before it. The
  // negative width must not add a fifth.
  const std::vector<Case> cases = {
      {"webview", "set_webview_position", {{"value", {{"x", 10}, {"y", 20}}}}, {{"ok", nullptr}}},
      {"webview",
       "set_webview_size",
       {{"value", {{"width", 300}, {"height", 200}}}},
       {{"ok", nullptr}}},
      {"webview", "set_webview_auto_resize", {{"value", true}}, {{"ok", nullptr}}},
      {"webview", "set_webview_auto_resize", {{"value", false}}, {{"ok", nullptr}}},
      {"webview",
       "set_webview_size",
       {{"value", {{"width", -3}, {"height", 200}}}},
       {{"error",
         "invalid args `value` for command `set_webview_size`: the numbers are out of "
         "range"}}},
      {"webview", "set_webview_background_color", {{"value", {9, 8, 7, 0}}}, {{"ok", nullptr}}},
      {"webview", "clear_all_browsing_data", json::object(), {{"ok", nullptr}}},
      {"webview", "print", json::object(), {{"ok", nullptr}}},
  };
  expect_cases(cases);
  RecordedWindow& main = window("main");
  // The first check reports an exact count and lets the test go on; the second stops it if there
  // are too few entries for the indexing below.
  EXPECT_EQ(main.webview_bounds_.size(), 4U);
  ASSERT_GE(main.webview_bounds_.size(), 4U);
  ASSERT_TRUE(main.webview_bounds_[0].has_value());
  EXPECT_EQ(main.webview_bounds_[0]->x, 10);  // the size as it was: the web view's
  // The first change knows just a position, so the size is the web view's present 800.6 by 600,
  // passed on unrounded.
  EXPECT_EQ(main.webview_bounds_[0]->width, 800.6);
  ASSERT_TRUE(main.webview_bounds_[1].has_value());
  EXPECT_EQ(main.webview_bounds_[1]->x, 10);  // the position as last set
  EXPECT_EQ(main.webview_bounds_[1]->height, 200);
  EXPECT_FALSE(main.webview_bounds_[2].has_value());  // fills the window again
  // Turning automatic sizing off has to leave the web view somewhere, so it gets a rectangle and
  // not an empty value.
  ASSERT_TRUE(main.webview_bounds_[3].has_value());   // fixed where it is now
  EXPECT_EQ(main.background_,
            (std::vector<std::optional<dremin::Color>>{dremin::Color{9, 8, 7, 0}}));
  EXPECT_EQ(main.clears_, 1);
  // Printing is the single command in the table that works through a script in the page; clearing
  // the data has a platform call of its own.
  ASSERT_EQ(main.scripts_.size(), 1U);
  EXPECT_NE(main.scripts_[0].find("window.print()"), std::string::npos);
}

TEST_F(Facilities, TheDefaultWindowIconIsAnImageResourceWhenThereIsOne) {
  // The context holds no icon, so the answer is null and not an error.
  EXPECT_EQ(reply("app", "default_window_icon", json::object()), (json{{"ok", nullptr}}));
}

// The command has an entry in the application's table, or could have one; the platform's list has
// the last word. The namespace must define it too, which kWindowPermissions does.
TEST_F(Facilities, APlatformsListOfWhatItLacksIsAnsweredAsNotSupported) {
  EXPECT_EQ(reply("window", "set_content_protected", {{"value", true}}),
            (json{{"error",
                   "plugin:window|set_content_protected is not supported on this "
                   "platform"}}));
  // The refusal came before the platform was asked: no switch was recorded.
  EXPECT_TRUE(window("main").switches_.empty());
}

// The core's tables, the core's list of other systems' commands and the backends' lists
// account for every command of the facility namespaces, each once: a command the core has
// no table entry for is another system's, or one that neither backend offers.
TEST_F(Facilities, EveryCommandOfTheNamespacesIsInATableOrListedWithItsReason) {
  // Compares facility and command together, since names such as `set_icon` and `set_title` occur
  // in more than one facility.
  const auto listed = [](std::span<const dremin::UnsupportedCommand> list,
                         std::string_view facility, std::string_view command) {
    return std::ranges::any_of(list, [&](const dremin::UnsupportedCommand& lacking) {
      return lacking.facility == facility && lacking.command == command;
    });
  };
  // Counted to guard against an empty run: if the folder held no definitions, the loop would check
  // nothing, and the final comparison would fail instead of letting the test pass.
  std::size_t commands = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DREMIN_PERMISSIONS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const json definition = json::parse(in);
    const std::string key = definition.value("namespace", "");
    // Definitions of other namespaces, and those that define no commands, are skipped. A file
    // without a `namespace` key reads as an empty name and is skipped too.
    if (!key.starts_with("core:") || !definition.contains("commands")) continue;
    // Cuts off "core:", which is five characters long: "core:menu" becomes "menu", the name under
    // which the facility is registered.
    const std::string facility = key.substr(5);
    for (const json& name : definition["commands"]) {
      const std::string command = name.get<std::string>();
      ++commands;
      // A command the table lacks is not handled, or answered as not supported where the
      // test context defines it.
      const Answer answer = call(facility, command, json::object());
      // Having a table entry is found out by calling with no arguments. An error about a missing
      // argument still counts as an entry; not being handled does not, and neither does a lone
      // reply with the exact text for an unsupported command.
      const bool in_table =
          answer.handled && !(answer.replies.size() == 1 &&
                              answer.replies[0].value == dremin::unsupported_message(
                                                             "plugin:" + facility + "|" + command));
      const bool elsewhere = listed(dremin::kCommandsOfOtherSystems, facility, command);
      // Must be in both lists. A command that one of the two backends offers needs a table entry,
      // so being absent from one platform is no reason for having none.
      const bool on_neither = listed(dremin::gtk::kUnsupportedCommands, facility, command) &&
                              listed(dremin::win32::kUnsupportedCommands, facility, command);
      const bool stand_in_lacks = listed(backend_.unsupported_commands(), facility, command);
      if (in_table) {
        EXPECT_FALSE(elsewhere) << facility << "|" << command << " has a table entry and is "
                                << "listed as another system's";
      } else {
        // The inequality of two booleans asks for exactly one to be true. A command listed nowhere
        // fails, and so does one listed both as another system's and as lacking on the platforms.
        EXPECT_TRUE(elsewhere != (on_neither || stand_in_lacks))
            << facility << "|" << command
            << " is in no table: list it once, as another system's or in both backends' lists";
      }
    }
  }
  EXPECT_GT(commands, 150U);
}

// Ids run 1, 2, 3 over all images: after resource 1 is closed the next image is 3, not 1, so a
// page that still holds the old id gets "not found" and not somebody else's picture. Refused calls
// in between use up no id that the table depends on.
TEST_F(Facilities, ResourcesAreHandedOutByIdsThatAreNeverReused) {
  // The limits of the arguments are covered one by one: 3 bytes where 1 * 1 * 4 = 4 are needed;
  // 256, which is no byte; and a width of 0, where the empty list would match 0 * 1 * 4 and so
  // only the range check can refuse it.
  const std::vector<Case> cases = {
      {"image", "new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, {{"ok", 1}}},
      {"image", "from_bytes", {{"bytes", {9, 8, 7, 6}}}, {{"ok", 2}}},
      {"image", "size", {{"rid", 1}}, {{"ok", {{"width", 1}, {"height", 1}}}}},
      {"image", "rgba", {{"rid", 2}}, {{"ok", json::binary({9, 8, 7, 6})}}},
      {"resources", "close", {{"rid", 1}}, {{"ok", nullptr}}},
      {"resources", "close", {{"rid", 1}}, {{"error", "resource 1 not found"}}},
      {"image", "size", {{"rid", 1}}, {{"error", "image resource 1 not found"}}},
      {"image", "new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, {{"ok", 3}}},
      {"image",
       "size",
       {{"rid", -1}},
       {{"error", "invalid args `rid` for command `size`: expected a resource id"}}},
      {"image",
       "new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       {{"error", "invalid args `rgba` for command `new`: expected width * height * 4 bytes"}}},
      {"image",
       "new",
       {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       {{"error", "invalid args `rgba` for command `new`: expected a sequence of bytes"}}},
      {"image",
       "new",
       {{"rgba", json::array()}, {"width", 0}, {"height", 1}},
       {{"error",
         "invalid args `width` for command `new`: expected a whole number of pixels "
         "from 1 to 16384"}}},
      {"image",
       "from_bytes",
       {{"bytes", {1}}},
       {{"error", "cannot decode the image: unknown image format"}}},
      {"image",
       "from_path",
       {{"path", "relative.png"}},
       {{"error", "invalid args `path` for command `from_path`: expected an absolute path"}}},
  };
  expect_cases(cases);
}

TEST_F(Facilities, EventsReachTheListenersTheyAreMeantFor) {
  // main listens to "ping" twice: for everything, and for events sent to "other".
  EXPECT_EQ(reply("event", "listen", {{"event", "ping"}, {"handler", 11}}), (json{{"ok", 1}}));
  // This listener sits in a page of "main" but asks for events sent to "other", the case in which
  // a listener's home and its target differ.
  EXPECT_EQ(reply("event", "listen",
                  {{"event", "ping"}, {"target", {{"label", "other"}}}, {"handler", 12}}),
            (json{{"ok", 2}}));
  EXPECT_EQ(reply("event", "listen", {{"event", "ping"}, {"handler", 21}}, "other"),
            (json{{"ok", 3}}));
  EXPECT_EQ(reply("event", "listen", {{"event", "pong"}, {"handler", 22}}, "other"),
            (json{{"ok", 4}}));

  // A plain emit reaches all listeners of the name. emit_to reaches the listeners that live in the
  // named web view and those that asked for it as their target. So sending to "other" reaches 12
  // and 21 but not 11, which named no target and lives in "main".
  const struct {
    std::string command;
    json args;
    std::vector<std::pair<std::string, std::uint64_t>> reached;  // web view, callback
  } cases[] = {
      {"emit", {{"event", "ping"}, {"payload", 5}}, {{"main", 11}, {"main", 12}, {"other", 21}}},
      {"emit_to", {{"target", "main"}, {"event", "ping"}}, {{"main", 11}, {"main", 12}}},
      {"emit_to",
       {{"target", {{"label", "other"}}}, {"event", "ping"}},
       {{"main", 12}, {"other", 21}}},
      {"emit_to", {{"target", "nobody"}, {"event", "ping"}}, {}},
      {"emit", {{"event", "pong"}}, {{"other", 22}}},
  };
  for (const auto& c : cases) {
    // The list is shared by all windows and keeps growing, so it is emptied before each case.
    backend_.deliveries_.clear();
    EXPECT_EQ(reply("event", c.command, c.args), (json{{"ok", nullptr}})) << c.args.dump();
    std::vector<std::pair<std::string, std::uint64_t>> reached;
    for (const Delivery& delivery : backend_.deliveries_) {
      reached.emplace_back(delivery.webview, delivery.callback);
      EXPECT_EQ(delivery.message["event"], c.args["event"]);
      // An event sent without a payload arrives with null, not without the key.
      EXPECT_EQ(delivery.message["payload"], c.args.value("payload", json()));
    }
    EXPECT_EQ(reached, c.reached) << c.command << " " << c.args.dump();
  }

  // Another page cannot take a listener away; unlistened handlers and the handlers of a page
  // that navigated away get nothing.
  EXPECT_EQ(reply("event", "unlisten", {{"event", "ping"}, {"eventId", 1}}, "other"),
            (json{{"ok", nullptr}}));
  backend_.deliveries_.clear();
  EXPECT_EQ(reply("event", "emit_to", {{"target", "main"}, {"event", "ping"}}),
            (json{{"ok", nullptr}}));
  // Still two deliveries: the page "other" was told ok, yet listener 1 is there. The answer does
  // not tell a page whether the id belonged to someone else.
  EXPECT_EQ(backend_.deliveries_.size(), 2U);
  EXPECT_EQ(reply("event", "unlisten", {{"event", "ping"}, {"eventId", 1}}),
            (json{{"ok", nullptr}}));
  // A new page in "other" takes its listeners 21 and 22 away. With 11 unlistened just before, 12
  // is the only listener to "ping" that is left.
  app_.page_load_started("other");
  backend_.deliveries_.clear();
  EXPECT_EQ(reply("event", "emit", {{"event", "ping"}}), (json{{"ok", nullptr}}));
  ASSERT_EQ(backend_.deliveries_.size(), 1U);
  EXPECT_EQ(backend_.deliveries_[0].callback, 12U);

  const std::vector<Case> refused = {
      {"event",
       "listen",
       {{"event", "a b"}, {"handler", 1}},
       {{"error",
         "invalid args `event` for command `listen`: event names may only hold "
         "letters, digits, \"-\", \"/\", \":\" and \"_\""}}},
      {"event",
       "listen",
       {{"event", "a"}, {"handler", -1}},
       {{"error",
         "invalid args `handler` for command `listen`: expected a non-negative integer "
         "id"}}},
      {"event",
       "emit_to",
       {{"event", "a"}},
       {{"error", "invalid args `target` for command `emit_to`: expected a label"}}},
      {"event",
       "emit",
       {{"event", "dremin://drag-drop"}, {"payload", {{"paths", {"/etc/shadow"}}}}},
       {{"error",
         "invalid args `event` for command `emit`: events named \"dremin://...\" come from "
         "the shell only"}}},
      {"event",
       "emit_to",
       {{"event", "dremin://drag-enter"}, {"target", "main"}},
       {{"error",
         "invalid args `event` for command `emit_to`: events named \"dremin://...\" come "
         "from the shell only"}}},
      {"event",
       "emit_to",
       {{"event", "a"}, {"target", 3}},
       {{"error",
         "invalid args `target` for command `emit_to`: expected a label or an object "
         "with `label`"}}},
  };
  // Emptied first, so that the check after the table proves that none of the refused events was
  // delivered.
  backend_.deliveries_.clear();
  expect_cases(refused);
  EXPECT_TRUE(backend_.deliveries_.empty());
}

// The bound counts per document, so a page that listens again and again without unlistening is
// stopped, while other documents go on as before.
TEST_F(Facilities, ADocumentHoldsABoundedNumberOfListeners) {
  // Pages listen to the shell's events, but one document only up to the bound.
  const json listen{{"event", "dremin://drag-drop"}, {"handler", 1}};
  // Fills the document exactly to its bound; stopping at the first failure avoids a thousand
  // reports of the same thing.
  for (std::size_t i = 0; i < dremin::EventBus::kListenersPerDocument; ++i) {
    ASSERT_TRUE(reply("event", "listen", listen).contains("ok")) << i;
  }
  EXPECT_EQ(reply("event", "listen", listen),
            (json{{"error",
                   "a document may hold at most 1000 event listeners; unlisten some "
                   "first"}}));
  // The other window's document has its own count and still has room.
  EXPECT_TRUE(reply("event", "listen", listen, "other").contains("ok"));
  // A page that loads another document starts again from none.
  app_.page_load_started("main");
  EXPECT_TRUE(reply("event", "listen", listen).contains("ok"));
}

// (web view, frame, handler) of what the pages ran, in order.
using Reached = std::vector<std::tuple<std::string, std::string, std::uint64_t>>;
// Leaves the message out, so tests about who was reached and in what order can compare short
// tuples.
Reached reached_by(const std::vector<Delivery>& deliveries) {
  Reached reached;
  for (const Delivery& delivery : deliveries) {
    reached.emplace_back(delivery.webview, delivery.frame, delivery.callback);
  }
  return reached;
}

// With deliveries held open, the test walks through the queue step by step: one call per web view
// may be unfinished, different web views do not wait for each other, and a document gets all its
// listeners in one call.
TEST_F(Facilities, AnEventReachesEachDocumentInOneCallAndAWebViewOneCallAtATime) {
  // Two documents of main hold all the listeners they may; a third document is in other.
  const json ping{{"event", "ping"}, {"handler", 7}};
  // Two documents with 1000 listeners each make a difference between one call per listener and one
  // per document show clearly in the counts.
  for (const char* frame : {"a", "b"}) {
    for (std::size_t i = 0; i < dremin::EventBus::kListenersPerDocument; ++i) {
      ASSERT_TRUE(reply("event", "listen", ping, "main", frame).contains("ok"));
    }
  }
  ASSERT_TRUE(reply("event", "listen", ping, "other", "c").contains("ok"));
  backend_.pages_.run_at_once = false;

  // Two events: the first reaches one document of each web view at once, and the rest waits
  // until the page has run what it was given and the loop has a turn for it.
  for (int n : {1, 2}) {
    // Both events are sent before any page has finished, so the second has to wait behind the
    // first.
    ASSERT_EQ(reply("event", "emit", {{"event", "ping"}, {"payload", n}}), (json{{"ok", nullptr}}));
  }
  EXPECT_EQ(backend_.pages_.calls, 2U);
  // One document of "main" with its 1000 listeners, and the one listener in "other".
  EXPECT_EQ(backend_.deliveries_.size(), dremin::EventBus::kListenersPerDocument + 1);
  backend_.run_idle_turns();
  EXPECT_EQ(backend_.pages_.calls, 2U) << "nothing more while the pages run what they have";

  // Each finished call lets the next one go on the following turn: 2 events x 3 documents.
  while (!backend_.pages_.unfinished.empty()) {
    // Finishing only marks the web view as free; the next call leaves in the idle turn that
    // follows. The swapped-out list lets calls made in that turn form the next round, and the loop
    // ends when a round produces none.
    for (auto& finish : std::exchange(backend_.pages_.unfinished, {})) finish();
    backend_.run_idle_turns();
  }
  EXPECT_EQ(backend_.pages_.calls, 6U);
  // Every listener heard both events, in order, each with its own listener id.
  std::map<std::uint64_t, std::vector<json>> heard;
  for (const Delivery& delivery : backend_.deliveries_) {
    // Grouped by listener id and not by handler, because all the listeners here share handler 7.
    heard[delivery.message["id"].get<std::uint64_t>()].push_back(delivery.message["payload"]);
  }
  // 1000 in each of the two documents of "main" and one in "other" make 2001 listeners.
  EXPECT_EQ(heard.size(), 2 * dremin::EventBus::kListenersPerDocument + 1);
  for (const auto& [id, payloads] : heard) {
    EXPECT_EQ(payloads, (std::vector<json>{1, 2})) << id;
  }
  // Nothing is left behind in the queue once the last call has finished.
  EXPECT_EQ(app_.events().waiting_documents(), 0U);
}

// While a file is dragged over the page, positions can come faster than the page handles them, and
// just the latest is of use. The test shows when one may replace another and when order forbids
// it.
TEST_F(Facilities, ADragPositionNotYetToldIsReplacedByTheNextAndGoesOutOnTheLoopsTurn) {
  for (const char* event : {"dremin://drag-over", "dremin://drag-drop"}) {
    ASSERT_TRUE(
        reply("event", "listen", {{"event", event}, {"handler", 1}}, "main", "a").contains("ok"));
  }
  const auto at = [](int x) { return json{{"x", x}, {"y", 0}}; };
  dremin::EventBus& bus = app_.events();
  // In the first case positions 1 and 2 are replaced before the loop's turn and 3 alone is told.
  // In the second the drop stands between two positions, so all three are told: if 3 replaced 1,
  // the page would hear of a position from after the drop before the drop itself.
  const struct {
    std::vector<std::pair<std::string, int>> emitted;  // in one turn of the loop
    std::vector<std::pair<std::string, int>> told;     // event and x, in order
  } cases[] = {
      {{{"dremin://drag-over", 1}, {"dremin://drag-over", 2}, {"dremin://drag-over", 3}},
       {{"dremin://drag-over", 3}}},
      // Never across another event: the page learns where the drop was, in order.
      {{{"dremin://drag-over", 1}, {"dremin://drag-drop", 2}, {"dremin://drag-over", 3}},
       {{"dremin://drag-over", 1}, {"dremin://drag-drop", 2}, {"dremin://drag-over", 3}}},
  };
  for (const auto& c : cases) {
    backend_.deliveries_.clear();
    for (const auto& [event, x] : c.emitted) bus.emit(event, at(x), std::string{"main"});
    backend_.run_idle_turns();
    std::vector<std::pair<std::string, int>> told;
    for (const Delivery& delivery : backend_.deliveries_) {
      told.emplace_back(delivery.message["event"], delivery.message["payload"]["x"]);
    }
    EXPECT_EQ(told, c.told);
  }

  // Not even the first goes out before the loop's turn, when the page may be drawing.
  backend_.deliveries_.clear();
  // A single position waits too, although the web view is idle. Were it sent at once, there would
  // be nothing left for the next one to replace.
  bus.emit("dremin://drag-over", at(4), std::string{"main"});
  EXPECT_TRUE(backend_.deliveries_.empty());
  backend_.run_idle_turns();
  EXPECT_EQ(backend_.deliveries_.size(), 1U);
}

// Follows the number of listeners through the ways a document can go: by its own word, by a
// delivery that does not find it, and with its window. Each must remove its own listeners and no
// others, or a long-running window would gather listeners of pages that are gone.
TEST_F(Facilities, ListenersAreForgottenWhenTheirDocumentGoes) {
  const json ping{{"event", "ping"}, {"handler", 5}};
  for (const char* frame : {"a", "b", "c", "d"}) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(reply("event", "listen", ping, "main", frame).contains("ok"));
    }
  }
  ASSERT_TRUE(reply("event", "listen", ping, "other", "e").contains("ok"));
  dremin::EventBus& bus = app_.events();
  // Four documents of "main" with three listeners each, and one in "other": 4 * 3 + 1 = 13.
  ASSERT_EQ(bus.listener_count(), 13U);

  // The forwarder of a document that goes says so: only that document's listeners go.
  EXPECT_EQ(reply("event", "unlisten", {{"all", true}}, "main", "a"), (json{{"ok", nullptr}}));
  EXPECT_EQ(bus.listener_count(), 10U);
  // A document that a delivery no longer finds is forgotten too.
  backend_.pages_.gone_frames = {"b"};
  ASSERT_EQ(reply("event", "emit", {{"event", "ping"}}), (json{{"ok", nullptr}}));
  // The turns are needed because "main" takes one document at a time: "b" is tried and found gone,
  // then "c" and "d" follow. The three listeners of "b" are dropped, which leaves 7.
  backend_.run_idle_turns();
  EXPECT_EQ(bus.listener_count(), 7U);
  // One document of each web view at once, the next of main on the loop's next turn.
  Reached expected{{"other", "e", 5}};
  // Three equal entries for each document, one per listener. "other" stands first because its call
  // went out with the emit, while the first call to "main" was spent on the document that was
  // gone.
  for (const char* frame : {"c", "d"}) expected.insert(expected.end(), 3, {"main", frame, 5});
  EXPECT_EQ(reached_by(backend_.deliveries_), expected);
  // Events waiting for a document that goes are dropped with it.
  backend_.pages_.run_at_once = false;
  backend_.deliveries_.clear();
  ASSERT_EQ(reply("event", "emit_to", {{"target", "main"}, {"event", "ping"}}),
            (json{{"ok", nullptr}}));
  // The call to "c" is under way and does not count; "d" is the one document still waiting.
  EXPECT_EQ(bus.waiting_documents(), 1U);
  EXPECT_EQ(reply("event", "unlisten", {{"all", true}}, "main", "d"), (json{{"ok", nullptr}}));
  EXPECT_EQ(bus.waiting_documents(), 0U);
  // Finishing the call to "c" and giving the loop its turn would send the event to "d" if it were
  // still queued. The next check finds the three runs of "c" alone.
  for (auto& finish : std::exchange(backend_.pages_.unfinished, {})) finish();
  backend_.run_idle_turns();
  EXPECT_EQ(reached_by(backend_.deliveries_),
            (Reached{{"main", "c", 5}, {"main", "c", 5}, {"main", "c", 5}}));
  // A window that closes takes its documents' listeners with it.
  app_.window_destroyed("main");
  // "main" had the three listeners of "c" left, and they go with the window; the one in "other"
  // stays.
  EXPECT_EQ(bus.listener_count(), 1U);
}

// A window starts at its external address as it is, or at its page of the local origin, written
// with or without its leading slash.
TEST_F(Facilities, AWindowStartsAtItsAddress) {
  using Kind = dremin::WebviewUrl::Kind;
  struct Case {
    dremin::WebviewUrl url;
    std::string start;
  };
  // An application page gets exactly one slash between origin and path, whether it was written
  // with one or not, and its query is kept. An external address is not touched.
  const Case cases[] = {
      {{Kind::App, "index.html"}, std::string{kTestOrigin} + "/index.html"},
      {{Kind::App, "/notes/a.html?x=1"}, std::string{kTestOrigin} + "/notes/a.html?x=1"},
      {{Kind::External, "https://example.com/start"}, "https://example.com/start"},
  };
  for (const Case& c : cases) {
    dremin::WindowConfig window;
    window.url = c.url;
    EXPECT_EQ(app_.start_address(window), c.start) << c.url.value;
  }
}

TEST_F(Facilities, APageThatKeepsEndingItsWebProcessIsShownAsStoppedAndTheAppRuns) {
  using After = dremin::Application::AfterWebProcessEnd;
  // The shell's own ends, to reload a page that did not respond, are not crashes of the page.
  for (int reload = 0; reload < 3; ++reload) {
    // Three of these would be enough to stop the page if they counted as crashes, so the first
    // crash below being answered with a reload shows that they do not.
    app_.web_process_ended_for_reload("main");
  }
  // Reloaded twice; from the third end within ten seconds the window shows the stopped page.
  EXPECT_EQ(app_.web_process_ended("main", "crashed"), After::ReloadPage);
  EXPECT_EQ(app_.web_process_ended("main", "crashed"), After::ReloadPage);
  // The third end within the time is the turning point, and a further one gives the same answer,
  // so the window does not go back to reloading.
  EXPECT_EQ(app_.web_process_ended("main", "crashed"), After::ShowStoppedPage);
  EXPECT_EQ(app_.web_process_ended("main", "crashed"), After::ShowStoppedPage);

  // The app's name is text on that page, never markup.
  const std::string page = dremin::stopped_page_html("Ravo <b>&</b> \"co\"");
  EXPECT_NE(page.find("<title>Ravo &lt;b&gt;&amp;&lt;/b&gt; &quot;co&quot;</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<p>The page stopped working.</p>"), std::string::npos);
  // The page has no bold text of its own, so finding this tag would mean that the name was put in
  // unescaped.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find(R"js(onclick="location.reload()")js"), std::string::npos);
  // Shown as a document of its own, its button loads the page's address, written as data.
  const std::string own = dremin::stopped_page_html("Ravo", R"(http://dremin.localhost/"a"<)");
  // The address is quoted twice, from the inside out. As a JavaScript string, `"a"` becomes
  // `\"a\"`; as an HTML attribute, each quote then becomes `&quot;` and `<` becomes `&lt;`. The
  // browser undoes them in the opposite order, so doing only one of the steps, or swapping them,
  // would let the address end the string or the attribute.
  EXPECT_NE(
      own.find(
          R"js(onclick="location.replace(&quot;http://dremin.localhost/\&quot;a\&quot;&lt;&quot;)")js"),
      std::string::npos)
      << own;
}

TEST_F(Facilities, TheLastClosedWindowEndsTheLoopAndExitAnswersFirst) {
  // The reply has to be sent although the application is about to end, or the page would wait for
  // it. The backend merely records the code, so the test can carry on with the same application
  // afterwards.
  const Answer exit = call("app", "exit", json{{"code", 3}});
  ASSERT_EQ(exit.replies.size(), 1U);
  EXPECT_EQ(exit.replies[0].kind, CommandReply::Kind::Success);
  EXPECT_EQ(backend_.exit_codes_, std::vector{3});

  // Checked at the application itself, so native code is held to the same rule as pages.
  EXPECT_EQ(app_.create_window(app_.config().windows.front()).error().message,
            "a window labelled \"main\" already exists");
  app_.window_destroyed("main");
  // One window is still open, so the loop goes on; the quit comes with the second.
  EXPECT_EQ(backend_.quits_, 0);
  app_.window_destroyed("other");
  EXPECT_EQ(backend_.quits_, 1);
}

// Goes through the life of a window that a page opened: description checked, window created,
// closed and opened again. The application's record of the description must go with the window, or
// the second "third" would start with the settings of the first.
TEST_F(Facilities, APageOpensWindowsFromDescriptionsAndTheHookHearsThemClose) {
  const std::string rule = R"(: a label may only hold letters, digits, "-", "/", ":" and "_")";
  const std::string invalid = "invalid args `options` for command `create`: ";
  // The list of windows is asked for again at the end of the table, to show that none of the
  // refused descriptions left a window behind. `shadow` is a known setting of the right type and
  // is refused only because the backend does not honour it.
  const std::vector<Case> cases = {
      {"app", "supports_multiple_windows", json::object(), {{"ok", true}}},
      {"window",
       "create",
       {{"options", {{"label", "third"}, {"title", "Third"}, {"maximizable", false}}}},
       {{"ok", nullptr}}},
      {"window", "get_all_windows", json::object(), {{"ok", {"main", "other", "third"}}}},
      {"window", "is_maximizable", {{"label", "third"}}, {{"ok", false}}},  // as described
      {"window",
       "create",
       {{"options", {{"label", "main"}}}},
       {{"error", R"(a window labelled "main" already exists)"}}},
      {"window",
       "create",
       {{"options", {{"label", "a*"}}}},
       {{"error", "invalid window label \"a*\"" + rule}}},
      {"window",
       "create",
       {{"options", {{"title", "no label"}}}},
       {{"error", invalid + "expected a window description with its `label`"}}},
      {"window",
       "create",
       {{"options", "fourth"}},
       {{"error", invalid + "expected a window description with its `label`"}}},
      {"window",
       "create",
       {{"options", {{"label", "fourth"}, {"width", "wide"}}}},
       {{"error", invalid +
                      "invalid value for `width` in the window description: expected a number, "
                      "found a string"}}},
      {"window",
       "create",
       {{"options", {{"label", "fourth"}, {"shadow", false}}}},
       {{"error", "windows[fourth].shadow is not supported on this platform"}}},
      {"window", "get_all_windows", json::object(), {{"ok", {"main", "other", "third"}}}},
  };
  expect_cases(cases);
  // An ASSERT, since the next line reads through the pointer.
  ASSERT_NE(app_.window_config("third"), nullptr);
  EXPECT_EQ(app_.window_config("third")->title, "Third");

  app_.window_destroyed("third");
  EXPECT_EQ(closed_, std::vector<std::string>{"third"});
  EXPECT_EQ(app_.window_config("third"), nullptr);
  // "main" and "other" are still open, so the closing of a window made at run time does not end
  // the application.
  EXPECT_EQ(backend_.quits_, 0);
  // Opened again under the same label, the window starts from its new description.
  expect_cases({
      {"window", "create", {{"options", {{"label", "third"}}}}, {{"ok", nullptr}}},
      {"window", "is_maximizable", {{"label", "third"}}, {{"ok", true}}},
  });

  // A platform that cannot open windows while the app runs says so.
  backend_.opens_at_run_time_ = false;
  // The refusal depends on the platform and not on the description, which is a valid one. Pages
  // can ask first, since supports_multiple_windows changes its answer along with it.
  expect_cases({
      {"app", "supports_multiple_windows", json::object(), {{"ok", false}}},
      {"window",
       "create",
       {{"options", {{"label", "fifth"}}}},
       {{"error", "this platform cannot open a window while the application runs"}}},
  });
  // Closes the windows through the same path as before; the hook hears "third" a second time, as
  // that label was opened twice.
  for (const char* label : {"main", "other", "third"}) app_.window_destroyed(label);
  EXPECT_EQ(closed_, (std::vector<std::string>{"third", "main", "other", "third"}));
  EXPECT_EQ(backend_.quits_, 1);
}

// ---- dialogs, the clipboard and notifications ----

TEST_F(Facilities, DialogArgumentsAreCheckedBeforeAnyDialogShows) {
  // One text for several faults: no `extensions`, a list that is no list, and an extension written
  // as a pattern.
  const std::string filters_shape =
      "expected a sequence of filters, each an object with a string `name` and a sequence of "
      "extensions `extensions`";
  // "*.png" is refused because an extension is meant without the star and the dot; the plain "*"
  // is accepted, as the file dialog test shows. "question" is no kind of message, although `ask`
  // puts one.
  const std::vector<Case> cases = {
      {"dialog",
       "open",
       {{"multiple", "yes"}},
       {{"error",
         "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a "
         "boolean"}}},
      {"dialog",
       "open",
       {{"title", 3}},
       {{"error",
         "invalid args `title` for command `open`: invalid type: integer `3`, expected a "
         "string"}}},
      {"dialog",
       "open",
       {{"filters", {{{"name", "Images"}}}}},
       {{"error", "invalid args `filters` for command `open`: " + filters_shape}}},
      {"dialog",
       "save",
       {{"filters", {{{"name", "Images"}, {"extensions", {"*.png"}}}}}},
       {{"error", "invalid args `filters` for command `save`: " + filters_shape}}},
      {"dialog",
       "save",
       {{"filters", "png"}},
       {{"error", "invalid args `filters` for command `save`: " + filters_shape}}},
      {"dialog",
       "message",
       json::object(),
       {{"error",
         "invalid args `message` for command `message`: command message missing required key "
         "message"}}},
      {"dialog",
       "ask",
       {{"message", "Go?"}, {"kind", "question"}},
       {{"error",
         "invalid args `kind` for command `ask`: expected \"info\", \"warning\" or \"error\""}}},
      {"dialog",
       "confirm",
       {{"message", "Go?"}, {"cancelLabel", false}},
       {{"error",
         "invalid args `cancelLabel` for command `confirm`: invalid type: boolean `false`, "
         "expected a string"}}},
      {"clipboard",
       "write_text",
       {{"text", 1}},
       {{"error",
         "invalid args `text` for command `write_text`: invalid type: integer `1`, expected a "
         "borrowed string"}}},
      {"clipboard",
       "write_image",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       {{"error",
         "invalid args `rgba` for command `write_image`: expected width * height * 4 "
         "bytes"}}},
      {"notification",
       "notify",
       {{"body", "no title"}},
       {{"error",
         "invalid args `title` for command `notify`: command notify missing required key "
         "title"}}},
  };
  expect_cases(cases);
  // Argument errors must come before anything is visible: a dialog that showed first would leave
  // the user answering a call that has already failed.
  EXPECT_TRUE(backend_.file_dialogs_.empty());
  EXPECT_TRUE(backend_.message_dialogs_.empty());
  EXPECT_TRUE(backend_.notifications_.empty());
}

// A file dialog answers when it closes, so calls go through start() and the test closes the dialog
// by running the function it kept.
TEST_F(Facilities, FileDialogsAnswerTheChosenPathsWhenTheyClose) {
  using Chosen = std::optional<std::vector<std::string>>;
  struct DialogCase {
    std::string command;
    json args;
    dremin::Result<Chosen> chosen;
    json expected;
  };
  // The form of the answer follows the request: a list of paths with `multiple`, a single string
  // without it, null when the user chose nothing, and an error when the dialog could not be
  // finished.
  const std::vector<DialogCase> cases = {
      {"open",
       {{"multiple", true},
        {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}},
        {"defaultPath", "/home/lan"}},
       Chosen{{"/home/lan/a.png", "/home/lan/ảnh.jpg"}},
       {{"ok", {"/home/lan/a.png", "/home/lan/ảnh.jpg"}}}},
      {"open", json::object(), Chosen{{"/etc/hosts"}}, {{"ok", "/etc/hosts"}}},
      {"open", {{"directory", true}, {"multiple", false}}, Chosen{}, {{"ok", nullptr}}},
      {"save",
       {{"defaultPath", "notes.txt"}},
       Chosen{{"/tmp/notes.txt"}},
       {{"ok", "/tmp/notes.txt"}}},
      {"save",
       json::object(),
       dremin::Error{"the dialog was closed with its window"},
       {{"error", "the dialog was closed with its window"}}},
  };
  for (const DialogCase& c : cases) {
    auto replies = start("dialog", c.command, c.args);
    EXPECT_TRUE(replies->empty()) << c.command << ": answered before the dialog closed";
    ASSERT_EQ(backend_.file_dialogs_.size(), 1U) << c.command;
    // Taken out and cleared before answering, so the next round finds its own dialog at the front
    // and the count of 1 holds for each.
    auto shown = std::move(backend_.file_dialogs_.front());
    backend_.file_dialogs_.clear();
    EXPECT_EQ(shown.window, "main");
    shown.done(c.chosen);
    // Compares the whole list of replies, so a second answer to the same call would fail as well.
    EXPECT_EQ(*replies, std::vector<json>{c.expected}) << c.command << " " << c.args.dump();
  }
  // What the first dialog was asked to show.
  auto replies = start("dialog", "open",
                       {{"title", "Pick"},
                        {"multiple", true},
                        {"directory", true},
                        {"filters", {{{"name", "Text"}, {"extensions", {"txt", "*"}}}}},
                        {"defaultPath", "/srv"}},
                       "other");
  ASSERT_EQ(backend_.file_dialogs_.size(), 1U);
  const auto& shown = backend_.file_dialogs_.front();
  // The dialog belongs to the window that called, not to the first one.
  EXPECT_EQ(shown.window, "other");
  EXPECT_EQ(shown.dialog.kind, dremin::FileDialogKind::Open);
  EXPECT_EQ(shown.dialog.title, "Pick");
  EXPECT_TRUE(shown.dialog.multiple);
  EXPECT_TRUE(shown.dialog.directory);
  EXPECT_EQ(shown.dialog.default_path, "/srv");
  ASSERT_EQ(shown.dialog.filters.size(), 1U);
  EXPECT_EQ(shown.dialog.filters[0].name, "Text");
  // A star alone is let through for any file, and the order of the extensions is kept.
  EXPECT_EQ(shown.dialog.filters[0].extensions, (std::vector<std::string>{"txt", "*"}));
}

TEST_F(Facilities, MessageDialogsAnswerWhichButtonClosedThem) {
  // One round of a message dialog: what the page asked, what the dialog must show, the button the
  // test presses, and what the page gets.
  struct MessageCase {
    std::string command;
    json args;
    dremin::MessageButtons buttons;
    std::string accept_label;
    std::string reject_label;
    dremin::Result<bool> answer;
    json expected;
  };
  // `message` has one button, so it answers null whatever closed it; `ask` and `confirm` answer
  // true or false. Labels the page did not give stay empty, which leaves the wording of the
  // buttons to the platform. An error of the dialog reaches the page as an error and not as false.
  const std::vector<MessageCase> cases = {
      {"message",
       {{"message", "Saved"}, {"okLabel", "Fine"}},
       dremin::MessageButtons::Ok,
       "Fine",
       "",
       true,
       {{"ok", nullptr}}},
      {"ask",
       {{"message", "Quit?"}, {"yesLabel", "Quit"}, {"noLabel", "Stay"}},
       dremin::MessageButtons::YesNo,
       "Quit",
       "Stay",
       true,
       {{"ok", true}}},
      {"ask",
       {{"message", "Quit?"}},
       dremin::MessageButtons::YesNo,
       "",
       "",
       false,
       {{"ok", false}}},
      {"confirm",
       {{"message", "Delete?"}, {"kind", "warning"}, {"title", "Notes"}},
       dremin::MessageButtons::OkCancel,
       "",
       "",
       false,
       {{"ok", false}}},
      {"confirm",
       {{"message", "Delete?"}},
       dremin::MessageButtons::OkCancel,
       "",
       "",
       dremin::Error{"no display"},
       {{"error", "no display"}}},
  };
  for (const MessageCase& c : cases) {
    auto replies = start("dialog", c.command, c.args);
    EXPECT_TRUE(replies->empty()) << c.command;
    ASSERT_EQ(backend_.message_dialogs_.size(), 1U) << c.command;
    auto shown = std::move(backend_.message_dialogs_.front());
    backend_.message_dialogs_.clear();
    EXPECT_EQ(shown.dialog.message, c.args["message"].get<std::string>());
    EXPECT_EQ(shown.dialog.buttons, c.buttons) << c.command;
    EXPECT_EQ(shown.dialog.accept_label, c.accept_label) << c.command;
    EXPECT_EQ(shown.dialog.reject_label, c.reject_label) << c.command;
    shown.done(c.answer);
    EXPECT_EQ(*replies, std::vector<json>{c.expected}) << c.command << " " << c.args.dump();
  }
  // The returned replies are dropped on purpose: the test is about what the dialog shows. The
  // reply function holds its own share of the list, so the open call stays valid.
  start("dialog", "confirm", {{"message", "x"}, {"kind", "error"}, {"title", "T"}});
  ASSERT_EQ(backend_.message_dialogs_.size(), 1U);
  EXPECT_EQ(backend_.message_dialogs_.front().dialog.kind, dremin::MessageKind::Error);
  EXPECT_EQ(backend_.message_dialogs_.front().dialog.title, "T");
}

// Text and image are kept apart, and reading either before it was written gives null. The text has
// an accent and a line break, to show that it comes back unchanged.
TEST_F(Facilities, TheClipboardGivesBackWhatWasWritten) {
  EXPECT_EQ(*start("clipboard", "read_text", json::object()),
            (std::vector<json>{{{"ok", nullptr}}}));
  expect_cases({{"clipboard", "write_text", {{"text", "Xin chào\n"}}, {{"ok", nullptr}}}});
  EXPECT_EQ(*start("clipboard", "read_text", json::object()),
            (std::vector<json>{{{"ok", "Xin chào\n"}}}));

  EXPECT_EQ(*start("clipboard", "read_image", json::object()),
            (std::vector<json>{{{"ok", nullptr}}}));
  // Two pixels of four bytes in one row: 2 * 1 * 4 = 8 bytes, the length the command demands for
  // this size.
  const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
  expect_cases({{"clipboard",
                 "write_image",
                 {{"rgba", pixels}, {"width", 2}, {"height", 1}},
                 {{"ok", nullptr}}}});
  const auto read = *start("clipboard", "read_image", json::object());
  ASSERT_EQ(read.size(), 1U);
  // An image is answered as a resource id and not as its bytes. It has to be a number here, since
  // the cases that follow use it as an argument.
  ASSERT_TRUE(read[0]["ok"].is_number_unsigned()) << read[0].dump();
  expect_cases(
      {{"image", "size", {{"rid", read[0]["ok"]}}, {{"ok", {{"width", 2}, {"height", 1}}}}},
       {"image", "rgba", {{"rid", read[0]["ok"]}}, {{"ok", json::binary(pixels)}}}});
}

// There is no question to the user: the answer comes from the grants of the context, which name
// "main". Asking for permission therefore gives the same result however often it is done.
TEST_F(Facilities, NotificationsAreGrantedByTheCapabilityAlone) {
  const std::vector<Case> cases = {
      {"notification", "is_permission_granted", json::object(), {{"ok", true}}},
      {"notification", "request_permission", json::object(), {{"ok", "granted"}}},
      {"notification", "notify", {{"title", "Done"}, {"body", "All saved"}}, {{"ok", nullptr}}},
  };
  expect_cases(cases);
  ASSERT_EQ(backend_.notifications_.size(), 1U);
  EXPECT_EQ(backend_.notifications_[0].title, "Done");
  EXPECT_EQ(backend_.notifications_[0].body, "All saved");
  // An icon the page did not name arrives as an empty string, not as an error.
  EXPECT_EQ(backend_.notifications_[0].icon, "");
  // The window "other" is granted no notifications.
  EXPECT_EQ(reply("notification", "is_permission_granted", json::object(), "other"),
            (json{{"ok", false}}));
  EXPECT_EQ(reply("notification", "request_permission", json::object(), "other"),
            (json{{"ok", "denied"}}));
  // Being allowed to notify does not mean that it works: the grant still holds, and the platform's
  // own failure is passed on to the page.
  backend_.session_bus_ = false;
  EXPECT_EQ(reply("notification", "notify", {{"title", "Done"}, {"icon", "/x.png"}}),
            (json{{"error", "notifications need the session bus"}}));
}

// ---- menus ----

TEST(MenuAccelerators, AreReadWithTheirModifiersAndOneKey) {
  // Names are read in any case and with several spellings, and written in one form:
  // "Super+Option+f12" becomes "Alt+Super+F12", with the modifiers in a fixed order. The last part
  // is the key, so "Ctrl+" has an empty key. F0 and F25 lie outside the function keys.
  const struct {
    std::string text;
    std::string read;  // as a menu labels it, or the error
  } cases[] = {
      {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
      {"ctrl+alt+delete", "Ctrl+Alt+Delete"},
      {"Super+Option+f12", "Alt+Super+F12"},
      {"Cmd+Return", "Super+Enter"},
      {"Shift+ArrowUp", "Shift+Up"},
      {"F5", "F5"},
      {"Control+=", "Ctrl+Plus"},
      {"q", "Q"},
      {"Ctrl+F25", "unknown key \"F25\" in the accelerator \"Ctrl+F25\""},
      {"Ctrl+F0", "unknown key \"F0\" in the accelerator \"Ctrl+F0\""},
      {"Hyper+K", "unknown modifier \"Hyper\" in the accelerator \"Hyper+K\""},
      {"Ctrl+", "unknown key \"\" in the accelerator \"Ctrl+\""},
      {"Ctrl+KK", "unknown key \"KK\" in the accelerator \"Ctrl+KK\""},
  };
  for (const auto& c : cases) {
    const auto read = dremin::parse_accelerator(c.text);
    // Either the label or the error text is compared, so one column of the table serves for both
    // and an accelerator that is wrongly accepted shows its label in the failure.
    EXPECT_EQ(read ? dremin::accelerator_label(*read) : read.error().message, c.read) << c.text;
  }
}

// Adds two helpers to the fixture: one that makes items by the page's command, and one that gives
// the loop its turn before looking at the bar, because a changed menu is not handed to the window
// until then.
class Menus : public Facilities {
 protected:
  // Makes an item of `kind` with `options`; its resource id.
  std::uint32_t make(const std::string& kind, json options) {
    // The answer is a pair of resource id and item id; the first is what the other menu commands
    // take.
    const json made = reply("menu", "new", {{"kind", kind}, {"options", std::move(options)}});
    EXPECT_TRUE(made.contains("ok")) << made.dump();
    // 0 is returned after the failure was reported. Ids are counted from 1, so it names no item,
    // and later calls fail plainly instead of reaching a wrong one.
    return made.contains("ok") ? made["ok"][0].get<std::uint32_t>() : 0;
  }
  // The menu bar the window shows once the loop has had its turn.
  json bar(const std::string& label = "main") {
    backend_.run_idle_turns();
    const auto& bars = window(label).bars_;
    // The latest bar, or null where the window has not been given any, which differs from the
    // empty array of an empty menu.
    return bars.empty() ? json() : bars.back();
  }
};

// Makes items singly, joins them into a menu, shows it and then changes it in many ways before the
// loop has a turn. What the window gets in the end must contain all the changes, including those
// made to a submenu deep inside the shown menu.
TEST_F(Menus, PagesBuildChangeAndShowAWindowsMenu) {
  const std::uint32_t open =
      make("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
  const std::uint32_t wrap = make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
  const std::uint32_t line = make("Predefined", {{"item", "separator"}});
  const std::uint32_t quit = make("Predefined", {{"item", "quit"}});
  const std::uint32_t file = make("Submenu", {{"text", "File"}, {"items", {open, quit}}});
  const std::uint32_t menu = make("Menu", {{"id", "bar"}, {"items", {file}}});
  // Neither item was given an id, so its resource id written as text takes that place.
  const json file_item = {{"rid", file}, {"id", std::to_string(file)}, {"kind", "Submenu"}};
  const json line_item = {{"rid", line}, {"id", std::to_string(line)}, {"kind", "Predefined"}};
  // Inserting at position 1 turns File from [open, quit] into [open, wrap, line, quit]. The
  // separator is also put into the bar and taken out again; removing it there must leave the same
  // item in File alone. `prepend` takes a single id as well as a list, and removing past the end
  // answers null and no error.
  const std::vector<Case> cases = {
      {"menu", "set_as_window_menu", {{"rid", menu}}, {{"ok", nullptr}}},
      {"menu",
       "insert",
       {{"rid", file}, {"items", {wrap, line}}, {"position", 1}},
       {{"ok", nullptr}}},
      {"menu", "prepend", {{"rid", menu}, {"items", line}}, {{"ok", nullptr}}},
      {"menu", "items", {{"rid", menu}}, {{"ok", {line_item, file_item}}}},
      {"menu", "remove_at", {{"rid", menu}, {"position", 0}}, {{"ok", line_item}}},
      {"menu", "remove_at", {{"rid", menu}, {"position", 5}}, {{"ok", nullptr}}},
      {"menu",
       "get",
       {{"rid", file}, {"id", "wrap"}},
       {{"ok", {{"rid", wrap}, {"id", "wrap"}, {"kind", "Check"}}}}},
      {"menu", "get", {{"rid", file}, {"id", "nothing"}}, {{"ok", nullptr}}},
      {"menu", "text", {{"rid", quit}}, {{"ok", "Quit"}}},
      {"menu", "set_text", {{"rid", open}, {"text", "Mở…"}}, {{"ok", nullptr}}},
      {"menu", "is_checked", {{"rid", wrap}}, {{"ok", true}}},
      {"menu", "set_checked", {{"rid", wrap}, {"checked", false}}, {{"ok", nullptr}}},
      {"menu", "set_enabled", {{"rid", quit}, {"enabled", false}}, {{"ok", nullptr}}},
      {"menu", "is_enabled", {{"rid", quit}}, {{"ok", false}}},
      {"menu", "set_accelerator", {{"rid", wrap}, {"accelerator", "Alt+Z"}}, {{"ok", nullptr}}},
      {"menu", "set_accelerator", {{"rid", open}, {"accelerator", nullptr}}, {{"ok", nullptr}}},
      {"menu", "append", {{"rid", menu}, {"items", {line}}}, {{"ok", nullptr}}},
      {"menu", "remove", {{"rid", menu}, {"item", line}}, {{"ok", nullptr}}},
  };
  expect_cases(cases);
  // However many changes, the window is given its menu once per turn of the loop, whole.
  EXPECT_EQ(bar(), json::parse(R"j([{"File": ["Mở…", "[ ] Wrap <Alt+Z>", "---", "(Quit)"]}])j"));
  // Many changes, one bar: the updates of a turn are gathered, so a page that builds a large menu
  // does not make the platform rebuild it at each step.
  EXPECT_EQ(window("main").bars_.size(), 1U);
  EXPECT_TRUE(window("other").bars_.empty());
  // The previous menu comes back when another takes its place.
  const std::uint32_t other = make("Menu", {});
  EXPECT_EQ(reply("menu", "set_as_window_menu", {{"rid", other}}),
            (json{{"ok", {{"rid", menu}, {"id", "bar"}, {"kind", "Menu"}}}}));
  // The new menu holds nothing, so the window gets an empty bar and not the absence of one.
  EXPECT_EQ(bar(), json::array());
}

// Covers the rules that keep menus a proper tree of items. Above all a submenu may not hold
// itself: drawing such a menu would never come to an end.
TEST_F(Menus, WhatAMenuCannotHoldIsRefused) {
  const std::uint32_t item = make("MenuItem", {{"text", "A"}});
  const std::uint32_t sub = make("Submenu", {{"text", "S"}, {"items", {item}}});
  const std::uint32_t menu = make("Menu", {{"items", {sub}}});
  const std::uint32_t image =
      reply("image", "new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})["ok"];
  // Images and menu items are numbered from one sequence, so an image's id given as a menu item,
  // and the reverse, must be found out by kind. A menu of one item accepts positions 0 and 1, and
  // 2 is the first one past its end. The last case is a valid change, to show that the item is
  // still usable.
  const std::vector<Case> cases = {
      {"menu",
       "new",
       {{"kind", "Tray"}},
       {{"error",
         "invalid args `kind` for command `new`: unknown kind `Tray`; expected Menu, "
         "Submenu, MenuItem, Check or Predefined"}}},
      {"menu",
       "new",
       {{"kind", "Predefined"}, {"options", {{"item", "explode"}}}},
       {{"error", "invalid args `options` for command `new`: unknown predefined item `explode`"}}},
      {"menu",
       "new",
       {{"kind", "MenuItem"}, {"options", {{"text", 3}}}},
       {{"error", "invalid args `options` for command `new`: expected `text` to be a string"}}},
      {"menu",
       "new",
       {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nope"}}}},
       {{"error", "unknown key \"Nope\" in the accelerator \"Ctrl+Nope\""}}},
      {"menu",
       "new",
       {{"kind", "MenuItem"}, {"options", {{"text", std::string("a\0b", 3)}}}},
       {{"error", "a menu item's text cannot hold a NUL character"}}},
      {"menu",
       "new",
       {{"kind", "MenuItem"}, {"options", {{"items", {item}}}}},
       {{"error", "only a menu or a submenu holds items"}}},
      {"menu",
       "new",
       {{"kind", "Menu"}, {"options", {{"items", {menu}}}}},
       {{"error", "a menu cannot hold another menu; a submenu can"}}},
      {"menu",
       "append",
       {{"rid", sub}, {"items", {sub}}},
       {{"error", "menu item " + std::to_string(sub) + " would hold itself"}}},
      {"menu",
       "append",
       {{"rid", item}, {"items", {sub}}},
       {{"error", "menu item " + std::to_string(item) + " is neither a menu nor a submenu"}}},
      {"menu",
       "insert",
       {{"rid", menu}, {"items", {item}}, {"position", 2}},
       {{"error", "position 2 is past the end of a menu of 1 items"}}},
      {"menu",
       "append",
       {{"rid", menu}, {"items", {"x"}}},
       {{"error", "invalid args `items` for command `append`: expected a resource id"}}},
      {"menu",
       "append",
       {{"rid", 999}, {"items", {item}}},
       {{"error", "menu resource 999 not found"}}},
      {"menu",
       "append",
       {{"rid", menu}, {"items", {image}}},
       {{"error", "menu resource " + std::to_string(image) + " not found"}}},
      {"menu",
       "set_icon",
       {{"rid", item}, {"icon", item}},
       {{"error", "image resource " + std::to_string(item) + " not found"}}},
      {"menu",
       "remove",
       {{"rid", menu}, {"item", item}},
       {{"error",
         "menu item " + std::to_string(item) + " is not in menu " + std::to_string(menu)}}},
      {"menu",
       "set_checked",
       {{"rid", item}, {"checked", true}},
       {{"error", "menu item " + std::to_string(item) + " is not a check item"}}},
      {"menu",
       "set_as_window_menu",
       {{"rid", sub}},
       {{"error", "only a menu, not one of its items, can be a window's menu"}}},
      {"menu",
       "set_as_window_menu",
       {{"rid", menu}, {"window", "nope"}},
       {{"error", "window `nope` not found"}}},
      {"menu",
       "popup",
       {{"rid", item}},
       {{"error", "menu item " + std::to_string(item) + " is neither a menu nor a submenu"}}},
      {"menu",
       "popup",
       {{"rid", menu}, {"at", {{"x", 1}}}},
       {{"error", "invalid args `at` for command `popup`: expected {x, y} in logical pixels"}}},
      {"menu", "set_icon", {{"rid", item}, {"icon", image}}, {{"ok", nullptr}}},
  };
  expect_cases(cases);
  // Nothing refused was shown or made: the only menu ids still free are the ones tried.
  EXPECT_TRUE(window("main").bars_.empty());
  // Popups with a bad position or for a plain item were turned down before the platform was asked
  // to show anything.
  EXPECT_TRUE(window("main").popups_.empty());
}

// Plays the platform's part by calling the activation function with resource ids, and follows each
// kind of item to its effect: an event to pages and a call to native handlers, or a predefined
// action, or nothing.
TEST_F(Menus, AnActivatedItemIsToldToPagesAndNativeHandlersByItsId) {
  EXPECT_EQ(reply("event", "listen", {{"event", dremin::kMenuEvent}, {"handler", 5}}),
            (json{{"ok", 1}}));
  const std::uint32_t open = make("MenuItem", {{"id", "open"}, {"text", "Open"}});
  const std::uint32_t wrap = make("Check", {{"id", "wrap"}, {"text", "Wrap"}});
  const std::uint32_t off = make("MenuItem", {{"id", "off"}, {"text", "off"}, {"enabled", false}});
  const std::uint32_t copy = make("Predefined", {{"item", "copy"}});
  const std::uint32_t close = make("Predefined", {{"item", "close_window"}});
  // Holds one item of each kind that behaves differently: plain, check, disabled, an editing
  // action and a window action.
  const std::uint32_t menu = make("Menu", {{"items", {open, wrap, off, copy, close}}});
  std::vector<std::string> heard;
  app_.menus().on_item("open", [&] { heard.push_back("open"); });
  app_.menus().on_item("wrap", [&] { heard.push_back("wrap"); });
  ASSERT_EQ(reply("menu", "set_as_window_menu", {{"rid", menu}}), (json{{"ok", nullptr}}));
  ASSERT_EQ(bar(), json::parse(R"j(["Open", "[ ] Wrap", "(off)", "Copy", "Close Window"])j"));

  RecordedWindow& main = window("main");
  backend_.deliveries_.clear();
  // Six reports, of which two are told: `open` and `wrap`. The disabled item is ignored even if
  // the platform reports it, `copy` and `close` do their own action and are not told, and 4242
  // belongs to no item of the menu.
  for (std::uint32_t rid : {open, wrap, off, copy, close, 4242U}) main.bar_activated_(rid);
  // A check item flips, and the bar shows it.
  EXPECT_EQ(bar(), json::parse(R"j(["Open", "[x] Wrap", "(off)", "Copy", "Close Window"])j"));
  EXPECT_EQ(reply("menu", "is_checked", {{"rid", wrap}}), (json{{"ok", true}}));
  std::vector<json> told;
  for (const Delivery& delivery : backend_.deliveries_) told.push_back(delivery.message["payload"]);
  // The payload is the item's own id and not its resource id, so pages need not keep track of
  // numbers.
  EXPECT_EQ(told, (std::vector<json>{"open", "wrap"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"open", "wrap"}));
  // Predefined items do their action instead.
  EXPECT_EQ(main.editing_, std::vector{dremin::EditingCommand::Copy});
  EXPECT_EQ(main.actions_, std::vector{dremin::WindowAction::Close});

  // A popup tells the same, in the window it was popped up in.
  ASSERT_EQ(
      reply("menu", "popup", {{"rid", menu}, {"window", "other"}, {"at", {{"x", 5}, {"y", 7.5}}}}),
      (json{{"ok", nullptr}}));
  ASSERT_EQ(window("other").popups_.size(), 1U);
  // The position reaches the window as logical pixels, without scaling or rounding.
  EXPECT_EQ(window("other").popups_[0]["at"], json({5.0, 7.5}));
  // The same item was used in the bar of "main" before; here its action must go to "other", where
  // the popup was shown.
  window("other").popup_activated_(copy);
  window("other").popup_activated_(open);
  EXPECT_EQ(window("other").editing_, std::vector{dremin::EditingCommand::Copy});
  EXPECT_EQ(heard.back(), "open");
  // An item taken out of the bar is gone from it: a late report of it does nothing.
  ASSERT_EQ(reply("menu", "remove", {{"rid", menu}, {"item", open}}), (json{{"ok", nullptr}}));
  // Gives the window its new bar, without the item. The old item still exists as a resource with
  // its handler, so only a check against the menu now shown can make the late report harmless.
  bar();
  heard.clear();
  main.bar_activated_(open);
  EXPECT_TRUE(heard.empty());
}

// The application's menu is not copied to the windows of the moment: a window created afterwards
// gets it too, without a call from the page.
TEST_F(Menus, TheAppMenuIsTheBarOfEveryWindowNowAndLater) {
  const json made = reply("menu", "create_default", json::object());
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  const std::uint32_t menu = made["ok"][0];
  ASSERT_EQ(reply("menu", "set_as_app_menu", {{"rid", menu}}), (json{{"ok", nullptr}}));
  // The positions in this outline are used further down: in File, About is item 0 and Quit is item
  // 3.
  const json expected = json::parse(R"j([
      {"File": ["About", "---", "Close Window", "Quit"]},
      {"Edit": ["Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"]},
      {"View": ["Toggle Full Screen"]},
      {"Window": ["Minimize", "Maximize", "---", "Close Window"]}])j");
  EXPECT_EQ(bar("main"), expected);
  EXPECT_EQ(bar("other"), expected);
  dremin::WindowConfig later;
  later.label = "later";
  ASSERT_TRUE(app_.create_window(later).ok());
  EXPECT_EQ(bar("later"), expected);
  // Quit ends the loop; the about box names the application.
  const auto& file = app_.menus().find(menu).value()->items.front()->items;
  // Quit works from any window and ends the loop with code 0; the recorded backend goes on, so the
  // next activation can still be tried.
  window("later").bar_activated_(file[3]->rid);
  EXPECT_EQ(backend_.exit_codes_, std::vector{0});
  window("later").bar_activated_(file[0]->rid);
  ASSERT_EQ(window("later").abouts_.size(), 1U);
  // A window that goes takes its bar with it.
  app_.window_destroyed("later");
  // Asking for the menu of a window that is gone gives a null pointer and not the application's
  // menu.
  EXPECT_EQ(app_.menus().window_menu("later"), nullptr);
}

TEST_F(Menus, NativeCodeBuildsMenusWithTheSameRules) {
  // The last part of an accelerator is its key. In "Ctrl+Shift" that is "Shift", which is a
  // modifier and no key, so the error speaks of an unknown key.
  dremin::MenuEntry bad = dremin::MenuEntry::item("x", "X", "Ctrl+Shift");
  EXPECT_EQ(app_.menus().make(bad).error().message,
            "unknown key \"Shift\" in the accelerator \"Ctrl+Shift\"");
  // The whole tree is described at once and made in one call, where a page would need one call per
  // item.
  dremin::MenuEntry menu;
  menu.kind = dremin::MenuItemKind::Menu;
  menu.items = {dremin::MenuEntry::submenu(
      "Tools", {dremin::MenuEntry::item("run", "Run", "F5"),
                dremin::MenuEntry::predefined_item(dremin::PredefinedAction::Separator),
                dremin::MenuEntry::check("live", "Live", true)})};
  auto made = app_.menus().make(menu);
  ASSERT_TRUE(made.ok()) << made.error().message;
  ASSERT_TRUE(app_.menus().set_window_menu("other", *made).ok());
  EXPECT_EQ(bar("other"), json::parse(R"j([{"Tools": ["Run <F5>", "---", "[x] Live"]}])j"));
  // Pages see the same items by resource id.
  EXPECT_EQ(reply("menu", "items", {{"rid", (*made)->items[0]->rid}})["ok"][2]["id"], "live");
}

// ---- tray icons ----

class Trays : public Facilities {
 protected:
  // Whether the tray's host shows the menu is chosen here and passed down, because the application
  // is built over the backend before the test body starts.
  explicit Trays(bool host_shows_menu = false)
      : Facilities(dremin::PathStyle::Posix, host_shows_menu) {}

  std::uint32_t image(std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, as the command demands. The width is widened before multiplying, so
    // the product is worked out in the size type and not in 32 bits.
    const json made = reply("image", "new",
                            {{"rgba", std::vector<int>(std::size_t{width} * height * 4, 7)},
                             {"width", width},
                             {"height", height}});
    return made["ok"].get<std::uint32_t>();
  }
  std::uint32_t menu_item(const std::string& kind, json options) {
    const json made = reply("menu", "new", {{"kind", kind}, {"options", std::move(options)}});
    EXPECT_TRUE(made.contains("ok")) << made.dump();
    return made.contains("ok") ? made["ok"][0].get<std::uint32_t>() : 0;
  }
  // Makes an icon with `options`; its resource id.
  std::uint32_t tray(json options) {
    const json made = reply("tray", "new", {{"options", std::move(options)}});
    EXPECT_TRUE(made.contains("ok")) << made.dump();
    return made.contains("ok") ? made["ok"][0].get<std::uint32_t>() : 0;
  }
  // Uses at(), so a test that asks for an icon never made fails with an exception instead of
  // reading past the end of the list.
  TrayRecord& shown(std::size_t index = 0) { return *backend_.trays_.at(index); }
  // The payloads of the tray events the pages heard.
  std::vector<json> heard() {
    std::vector<json> payloads;
    for (const Delivery& delivery : backend_.deliveries_) {
      // Other events share the list of deliveries; filtering by name keeps a menu event from being
      // taken for one of the tray.
      if (delivery.message["event"] == dremin::kTrayEvent) {
        payloads.push_back(delivery.message["payload"]);
      }
    }
    return payloads;
  }
};

class HostShownTrays : public Trays {
 protected:
  HostShownTrays() : Trays(true) {}
};

// Each accepted change gives the tray the whole look again. The nine changes in the table and the
// making of the icon therefore give ten looks, and asking for an icon by its id gives none.
TEST_F(Trays, PagesPutIconsInTheTrayChangeThemAndTakeThemOut) {
  const std::uint32_t icon = image(2, 3);
  const std::uint32_t other_icon = image(1, 1);
  const std::uint32_t quit = menu_item("Predefined", {{"item", "quit"}});
  const std::uint32_t menu = menu_item("Menu", {{"items", {quit}}});
  const std::uint32_t rid = tray({{"id", "main"},
                                  {"icon", icon},
                                  {"menu", menu},
                                  {"tooltip", "Ravo ✓"},
                                  {"showMenuOnLeftClick", false}});
  const json made = {rid, "main"};
  // The changes build on one another, so the expected looks below must be read in the same order.
  // Setting the tooltip, icon or menu to null takes it away.
  const std::vector<Case> cases = {
      {"tray", "get_by_id", {{"id", "main"}}, {{"ok", made}}},
      {"tray", "get_by_id", {{"id", "nothing"}}, {{"ok", nullptr}}},
      {"tray", "set_tooltip", {{"rid", rid}, {"tooltip", "busy"}}, {{"ok", nullptr}}},
      {"tray", "set_title", {{"rid", rid}, {"title", "3 new"}}, {{"ok", nullptr}}},
      {"tray", "set_icon", {{"rid", rid}, {"icon", other_icon}}, {{"ok", nullptr}}},
      {"tray", "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}}, {{"ok", nullptr}}},
      {"tray",
       "set_show_menu_on_right_click",
       {{"rid", rid}, {"onRight", false}},
       {{"ok", nullptr}}},
      {"tray", "set_visible", {{"rid", rid}, {"visible", false}}, {{"ok", nullptr}}},
      {"tray", "set_menu", {{"rid", rid}, {"menu", nullptr}}, {{"ok", nullptr}}},
      {"tray", "set_tooltip", {{"rid", rid}, {"tooltip", nullptr}}, {{"ok", nullptr}}},
      {"tray", "set_icon", {{"rid", rid}, {"icon", nullptr}}, {{"ok", nullptr}}},
  };
  expect_cases(cases);
  // Takes its arguments in the order of the outline, so each expected look is one line and the
  // single value that changed stands out.
  const auto look = [](json icon, std::string tooltip, std::string title, bool visible, json menu,
                       bool left, bool right) {
    return json{
        {"icon", std::move(icon)}, {"tooltip", std::move(tooltip)}, {"title", std::move(title)},
        {"visible", visible},      {"menu", std::move(menu)},       {"left", left},
        {"right", right}};
  };
  const json quit_menu = json::array({"Quit"});
  EXPECT_EQ(shown().looks, (std::vector<json>{
                               look({2, 3}, "Ravo ✓", "", true, quit_menu, false, true),
                               look({2, 3}, "busy", "", true, quit_menu, false, true),
                               look({2, 3}, "busy", "3 new", true, quit_menu, false, true),
                               look({1, 1}, "busy", "3 new", true, quit_menu, false, true),
                               look({1, 1}, "busy", "3 new", true, quit_menu, true, true),
                               look({1, 1}, "busy", "3 new", true, quit_menu, true, false),
                               look({1, 1}, "busy", "3 new", false, quit_menu, true, false),
                               look({1, 1}, "busy", "3 new", false, nullptr, true, false),
                               look({1, 1}, "", "3 new", false, nullptr, true, false),
                               look(nullptr, "", "3 new", false, nullptr, true, false),
                           }));
  // An icon without an id is named by its resource id; closing its resource takes it out.
  const std::uint32_t second = tray(json::object());
  EXPECT_EQ(reply("tray", "get_by_id", {{"id", std::to_string(second)}}),
            (json{{"ok", {second, std::to_string(second)}}}));
  // Closing the resource is enough to take the icon out of the tray; a page need not know that an
  // icon is more than a number.
  ASSERT_EQ(reply("resources", "close", {{"rid", second}}), (json{{"ok", nullptr}}));
  EXPECT_TRUE(shown(1).gone);
  EXPECT_EQ(reply("tray", "get_by_id", {{"id", std::to_string(second)}}), (json{{"ok", nullptr}}));
  // Taken out by its id, the icon is gone from the tray and its resource with it.
  EXPECT_FALSE(shown().gone);
  EXPECT_EQ(reply("tray", "remove_by_id", {{"id", "main"}}), (json{{"ok", true}}));
  EXPECT_TRUE(shown().gone);
  // Removing an id that is not there answers false and no error, so it can be done twice.
  EXPECT_EQ(reply("tray", "remove_by_id", {{"id", "main"}}), (json{{"ok", false}}));
  EXPECT_EQ(reply("tray", "set_title", {{"rid", rid}, {"title", "x"}}),
            (json{{"error", "tray resource " + std::to_string(rid) + " not found"}}));
  // The id is free again.
  EXPECT_EQ(reply("tray", "new", {{"options", {{"id", "main"}}}})["ok"][1], "main");
}

// Refusals at the making of an icon and at later changes, with the check afterwards that neither
// left a trace in the tray or took an id.
TEST_F(Trays, WhatAnIconCannotShowIsRefused) {
  const std::uint32_t item = menu_item("MenuItem", {{"text", "A"}});
  const std::uint32_t sub = menu_item("Submenu", {{"text", "S"}, {"items", {item}}});
  const std::uint32_t rid = tray({{"id", "taken"}});
  // A submenu has items and can still not serve as the icon's menu; just a real menu can. NUL is
  // refused in texts even when it is the whole text, as in the one-character tooltip. A menu
  // item's id is not accepted as an icon's, although both come from the same count.
  const std::vector<Case> cases = {
      {"tray",
       "new",
       {{"options", 3}},
       {{"error", "invalid args `options` for command `new`: expected an object"}}},
      {"tray",
       "new",
       {{"options", {{"tooltip", 3}}}},
       {{"error", "invalid args `options` for command `new`: expected `tooltip` to be a string"}}},
      {"tray",
       "new",
       {{"options", {{"visible", "yes"}}}},
       {{"error", "invalid args `options` for command `new`: expected `visible` to be a boolean"}}},
      {"tray",
       "new",
       {{"options", {{"title", std::string("a\0b", 3)}}}},
       {{"error", "a tray icon's title cannot hold a NUL character"}}},
      {"tray",
       "new",
       {{"options", {{"icon", item}}}},
       {{"error", "image resource " + std::to_string(item) + " not found"}}},
      {"tray",
       "new",
       {{"options", {{"icon", "x"}}}},
       {{"error", "invalid args `options` for command `new`: expected a resource id"}}},
      {"tray",
       "new",
       {{"options", {{"menu", sub}}}},
       {{"error", "only a menu, not one of its items, can be a tray icon's menu"}}},
      {"tray", "new", {{"options", {{"menu", 999}}}}, {{"error", "menu resource 999 not found"}}},
      {"tray",
       "new",
       {{"options", {{"id", "taken"}}}},
       {{"error", "a tray icon with the id `taken` exists already"}}},
      {"tray",
       "set_tooltip",
       {{"rid", 999}, {"tooltip", "x"}},
       {{"error", "tray resource 999 not found"}}},
      {"tray",
       "set_tooltip",
       {{"rid", item}, {"tooltip", "x"}},
       {{"error", "tray resource " + std::to_string(item) + " not found"}}},
      {"tray",
       "set_tooltip",
       {{"rid", rid}, {"tooltip", std::string("\0", 1)}},
       {{"error", "a tray icon's tooltip cannot hold a NUL character"}}},
      {"tray",
       "set_visible",
       {{"rid", rid}},
       {{"error",
         "invalid args `visible` for command `set_visible`: command set_visible missing "
         "required key visible"}}},
      {"tray",
       "set_menu",
       {{"rid", rid}, {"menu", item}},
       {{"error", "only a menu, not one of its items, can be a tray icon's menu"}}},
      {"tray", "show_menu", {{"rid", rid}}, {{"error", "tray icon `taken` has no menu"}}},
      {"tray",
       "get_by_id",
       json::object(),
       {{"error",
         "invalid args `id` for command `get_by_id`: command get_by_id missing required key id"}}},
  };
  expect_cases(cases);
  // Nothing refused reached the tray: the one icon shows what it was made with.
  ASSERT_EQ(backend_.trays_.size(), 1U);
  // The one look is that of its making, so the refused tooltip and menu did not reach it.
  EXPECT_EQ(shown().looks.size(), 1U);
  // A desktop without a tray says so, and the id stays free.
  backend_.tray_refusal_ = "no tray on this desktop";
  // The id must not be taken before the desktop has agreed. Were it kept after the refusal, the
  // second try with "later" would fail as a duplicate.
  EXPECT_EQ(reply("tray", "new", {{"options", {{"id", "later"}}}}),
            (json{{"error", "no tray on this desktop"}}));
  backend_.tray_refusal_.reset();
  EXPECT_EQ(reply("tray", "new", {{"options", {{"id", "later"}}}})["ok"][1], "later");
}

// Reports pointer events as the desktop would and checks three things after each: what pages are
// told, what native code is told, and whether the menu opened.
TEST_F(Trays, AClickIsToldToPagesAndNativeHandlersAndOpensTheMenuAsAsked) {
  EXPECT_EQ(reply("event", "listen", {{"event", dremin::kTrayEvent}, {"handler", 9}}),
            (json{{"ok", 1}}));
  const std::uint32_t wrap = menu_item("Check", {{"id", "wrap"}, {"text", "Wrap"}});
  const std::uint32_t quit = menu_item("Predefined", {{"item", "quit"}});
  const std::uint32_t menu = menu_item("Menu", {{"items", {wrap, quit}}});
  // The menu on a left click is switched off so that left and right clicks behave differently in
  // the table; the right click keeps its default, which opens the menu.
  const std::uint32_t rid = tray({{"id", "icon"}, {"menu", menu}, {"showMenuOnLeftClick", false}});
  std::vector<dremin::TrayEventKind> native;
  app_.trays().on_event("icon",
                        [&](const dremin::TrayEvent& event) { native.push_back(event.kind); });
  using Kind = dremin::TrayEventKind;
  using Button = dremin::TrayButton;
  // `menus_shown` is a running total, so it goes from 0 to 1 at the right click and stays there
  // for the double click, the entering pointer and the middle button. The position is rounded,
  // 10.4 to 10 and 20.6 to 21. Entering involves no button, so pages get null although the event
  // carries a value for it.
  const struct {
    dremin::TrayEvent event;
    json payload;
    int menus_shown;  // after it
  } cases[] = {
      {{Kind::Click, Button::Left, std::pair{10.4, 20.6}},
       {{"id", "icon"},
        {"rid", rid},
        {"type", "Click"},
        {"button", "Left"},
        {"position", {{"x", 10}, {"y", 21}}}},
       0},
      {{Kind::Click, Button::Right, std::nullopt},
       {{"id", "icon"},
        {"rid", rid},
        {"type", "Click"},
        {"button", "Right"},
        {"position", nullptr}},
       1},
      {{Kind::DoubleClick, Button::Left, std::nullopt},
       {{"id", "icon"},
        {"rid", rid},
        {"type", "DoubleClick"},
        {"button", "Left"},
        {"position", nullptr}},
       1},
      {{Kind::Enter, Button::Left, std::nullopt},
       {{"id", "icon"},
        {"rid", rid},
        {"type", "Enter"},
        {"button", nullptr},
        {"position", nullptr}},
       1},
      {{Kind::Click, Button::Middle, std::nullopt},
       {{"id", "icon"},
        {"rid", rid},
        {"type", "Click"},
        {"button", "Middle"},
        {"position", nullptr}},
       1},
  };
  for (const auto& c : cases) {
    backend_.deliveries_.clear();
    // Calls the function the application gave when it made the icon, which is the way the desktop
    // reports.
    shown().reported(c.event);
    EXPECT_EQ(heard(), std::vector<json>{c.payload}) << c.payload.dump();
    EXPECT_EQ(shown().menus_shown, c.menus_shown) << c.payload.dump();
  }
  EXPECT_EQ(native, (std::vector<Kind>{Kind::Click, Kind::Click, Kind::DoubleClick, Kind::Enter,
                                       Kind::Click}));
  // Asked to, a left click opens the menu too; so does show_menu.
  ASSERT_EQ(reply("tray", "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}}),
            (json{{"ok", nullptr}}));
  shown().reported({Kind::Click, Button::Left, std::nullopt});
  // The first left click of the table opened nothing; after the change the same click does, so the
  // setting is read at the click and not fixed at the making of the icon.
  EXPECT_EQ(shown().menus_shown, 2);
  EXPECT_EQ(reply("tray", "show_menu", {{"rid", rid}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(shown().menus_shown, 3);

  // An item of its menu is told as a menu item is; a check item flips, and the icon gets its
  // menu again on a later turn, once; Quit ends the run though the menu has no window.
  backend_.deliveries_.clear();
  // Remembered so that the test counts just the looks caused by the check item.
  const std::size_t looks = shown().looks.size();
  shown().activated(wrap);
  // An id that is not in the menu is ignored, so it adds neither an event nor a look.
  shown().activated(4242);
  EXPECT_EQ(backend_.deliveries_.size(), 0U);  // no page listens to menu events
  backend_.run_idle_turns();
  // One more look for the flipped check item. It comes with the loop's turn, so the menu is not
  // replaced while the platform is still reporting the click on it.
  ASSERT_EQ(shown().looks.size(), looks + 1);
  EXPECT_EQ(shown().looks.back()["menu"], json::parse(R"j(["[x] Wrap", "Quit"])j"));
  EXPECT_EQ(reply("menu", "is_checked", {{"rid", wrap}}), (json{{"ok", true}}));
  shown().activated(quit);
  EXPECT_EQ(backend_.exit_codes_, std::vector{0});
  // A handler that takes the icon out as it hears the click: nothing is left to open.
  app_.trays().on_event(
      "icon", [&](const dremin::TrayEvent&) { EXPECT_TRUE(app_.trays().remove_by_id("icon")); });
  // This right click would open the menu by itself, but the handler has removed the icon by then.
  // The application has to look again after the handlers have run and must not use the icon it
  // started with. The record stays readable because the backend shares it.
  shown().reported({Kind::Click, Button::Right, std::nullopt});
  EXPECT_TRUE(shown().gone);
  EXPECT_EQ(shown().menus_shown, 3);
}

// With a host that opens menus itself, both clicks leave the count at 0, even the right click that
// opens the menu by default elsewhere. Opening it here as well would show the menu twice.
TEST_F(HostShownTrays, WhereTheTrayHostOpensTheMenuTheAppDoesNot) {
  const std::uint32_t item = menu_item("MenuItem", {{"text", "A"}});
  const std::uint32_t menu = menu_item("Menu", {{"items", {item}}});
  const std::uint32_t rid = tray({{"menu", menu}});
  shown().reported({dremin::TrayEventKind::Click, dremin::TrayButton::Right, std::nullopt});
  shown().reported({dremin::TrayEventKind::Click, dremin::TrayButton::Left, std::nullopt});
  EXPECT_EQ(shown().menus_shown, 0);
  EXPECT_EQ(reply("tray", "show_menu", {{"rid", rid}}),
            (json{{"error", "plugin:tray|show_menu is not supported on this platform"}}));
}

TEST_F(Trays, NativeCodeMakesIconsWithTheSameRules) {
  // Native calls need the running application; this test's is not it.
  EXPECT_EQ(dremin::remove_tray("x").error().message, "no application is running");
  // Everything not set keeps the look's defaults, so native code names just what it wants to show.
  dremin::TrayLook look;
  look.tooltip = "native";
  // Empty until the callback has run, which tells "not answered" from "answered with an error";
  // the check below needs both to be ruled out before the icon is used.
  std::optional<dremin::Result<std::shared_ptr<dremin::TrayIcon>>> made;
  app_.trays().make("native", look, nullptr, [&](auto tray) { made = std::move(tray); });
  ASSERT_TRUE(made && made->ok());
  EXPECT_EQ(reply("tray", "get_by_id", {{"id", "native"}}),
            (json{{"ok", {(**made)->rid, "native"}}}));
  EXPECT_EQ(shown().looks.front()["tooltip"], "native");
}

}  // namespace
