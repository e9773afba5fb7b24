// The web view of a window, hosted on the WebView2 Runtime through Dremin's own declarations
// of its interfaces: the environment every web view of the process shares, and one host per
// window that serves the local origin, carries the bridge and follows the window's size.
// The host's jobs live in files of their own: start-up and the window's side here
// (win32.webview_host.cpp), the local origin (win32.scheme.cpp), the bridge
// (win32.bridge.cpp) and what follows a failed process of the runtime
// (win32.process_failures.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application.hpp"
#include "core/unresponsive_page.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.policy.hpp"

namespace dremin::win32 {

// The local origin on WebView2. Plain http: the runtime raises its resource event for http
// addresses without a scheme registration, and a ".localhost" host is a secure context in the
// engine all the same, so https would add a certificate question and nothing else.
inline constexpr std::string_view kWebview2Origin = "http://dremin.localhost";

// "scheme://host[:port]" of an address the engine reports; "" when it has none.
[[nodiscard]] std::string origin_of(std::string_view address);
// Whether `address` is one of the local origin.
[[nodiscard]] bool is_local_address(std::string_view address);
// The system's text for a failure the runtime reported.
[[nodiscard]] std::string hresult_text(HRESULT result);

// The runtime's environment, shared by every web view of the process. Created once, through
// the runtime DLL's entry point, on the UI thread (COM initialised there as STA).
class Webview2Environment {
 public:
  using Ready = std::function<void(webview2::ICoreWebView2Environment*)>;

  // Loads the runtime's DLL (kept loaded until the process ends) and asks it for the
  // environment, with `user_data_folder` as the web view's data folder; a failed creation is
  // tried again as the core's start policy says, and when it gives up, the user of the app
  // `app_name` is told why before the app ends.
  Status start(const std::wstring& dll, const std::wstring& user_data_folder, std::string app_name);
  [[nodiscard]] bool started() const { return started_; }
  // Runs `ready` on the UI thread once the environment exists; a failure to create it is fatal.
  void when_ready(Ready ready);
  // The browser process of `gone` exited, and every web view made with it went too: a new
  // environment is asked for, once however many windows report it, and when_ready waits for it.
  void renew(webview2::ICoreWebView2Environment* gone);

 private:
  void created(HRESULT result, webview2::ICoreWebView2Environment* environment);
  // Asks the runtime for the environment (again).
  HRESULT request();

  webview2::CreateEnvironmentEntry entry_ = nullptr;
  std::wstring user_data_folder_;
  std::string app_name_;
  int failures_ = 0;
  bool started_ = false;
  ComRef<webview2::ICoreWebView2Environment> environment_;
  std::vector<Ready> waiting_;
};

class WebviewHost : public std::enable_shared_from_this<WebviewHost> {
 public:
  WebviewHost(Application& app, HWND parent, WindowConfig config);

  // Creates the web view in the parent window once the environment exists.
  void attach(Webview2Environment& environment);
  // Makes the web view fill the parent's client area.
  void fit();
  // Closes the web view; the window is going.
  void close();
  // Gives the web view the keyboard focus; false while there is no web view yet.
  bool take_focus();
  // The window moved on screen.
  void parent_moved();
  // The window was minimised, or is no longer: the web view is hidden while it is.
  void set_minimised(bool minimised);

  // What the window's facilities ask of the web view.
  // Hands `delivery` (encode_delivery's JSON text) to the document whose calls carry `frame`,
  // over the message channel its replies take, so that replies and events keep their order;
  // its forwarder runs the callbacks it names. `done` at once: whether no such document is
  // known any more.
  void deliver(const std::string& frame, const std::string& delivery, DeliveryFinished done);
  // Runs `body` in the top-level document through its forwarder, as the body of an async
  // function of `args` (`args_json` parsed); `done` once, with the awaited result's text or
  // the error's.
  void run_script(const std::string& body, const std::string& args_json, ScriptFinished done);
  void set_zoom(double factor);
  // The colour shown where the page paints nothing; null for the runtime's white.
  void set_background(const std::optional<Color>& colour);
  // Keeps the web view at `bounds` (physical pixels in the window); null: it fills the window.
  void set_bounds(const std::optional<RECT>& bounds);
  [[nodiscard]] bool devtools_enabled() const;
  void open_devtools();
  void act(WebviewAction action);

  // A request of the local origin whose answer is being made off the UI thread.
  struct PendingAnswer;

 private:
  void controller_created(HRESULT result, webview2::ICoreWebView2Controller* controller);
  void apply_settings();
  void add_handlers();
  // Adds every page script at once (the runtime runs them in the order added); navigates once
  // each one is in place.
  void add_scripts();
  void script_added(HRESULT result);
  // Loads the start address, or after a new start the page the web view showed (or the
  // shell's stopped page for it).
  void navigate();
  // Applies the window's background colour, shown before the page paints.
  void apply_background();
  // Shows the web view unless it is hidden or its window minimised.
  void apply_visibility();
  // The address the window opens at: of the local origin, or the window's own url.
  [[nodiscard]] std::string start_address() const;

  HRESULT on_resource_requested(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  // What a document's forwarder sent on `channel` (kTopChannel or a frame's): a call, a
  // script's outcome or a drag of files.
  HRESULT on_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args,
                     std::uint64_t channel);
  // A child frame the runtime announced: its messages are heard, and answered on its own
  // channel, until it is destroyed.
  void watch_frame(webview2::ICoreWebView2Frame* frame);
  void frame_destroyed(std::uint64_t channel);
  // Posts `text` to the document of `channel`; false when it cannot go.
  bool post_to(std::uint64_t channel, const std::string& text);
  // Whether the message carries the bridge's key; a message without it is dropped with a line.
  bool keyed(const nlohmann::json& envelope, const std::string& origin) const;
  void script_finished(const nlohmann::json& envelope);
  // Ends every script still running with `why`: its document is gone.
  void end_scripts(const std::string& why);
  void on_drag(const nlohmann::json& envelope,
               webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  // The runtime's browser process exited and took the web view with it: a new one is made,
  // from a new environment on, as at start-up, and shows `page` again, or the shell's stopped
  // page for it.
  void start_again(std::string page, bool stopped);
  // The page has not responded for long: the user is asked, in the shell's own dialog, whether
  // to reload it or keep waiting.
  void ask_about_unresponsive_page();
  // The page showed that it responds (a message from it, or another page started).
  void page_responds();
  // The address of the page the web view shows; the start address when it cannot say.
  [[nodiscard]] std::string current_page() const;
  // Closes the controller and forgets the web view with its documents and frames.
  void drop_webview();
  // Makes the controller once the shared environment is ready (now, or when it has started).
  void create_controller_when_ready();
  // Asks the environment for this window's web view (again), and what follows a failure:
  // another try later, as the core's start policy says, or the end of the app.
  void create_controller();
  void controller_failed(HRESULT result);
  // Shows the shell's page for `page`, which keeps ending its renderer.
  void show_stopped_page(const std::string& page);

  Application& app_;
  const HWND parent_;
  const WindowConfig config_;
  std::optional<Color> background_ = config_.backgroundColor;
  std::optional<RECT> bounds_;
  // Where every web view of the process comes from; set by attach.
  Webview2Environment* environments_ = nullptr;
  NavigationGate navigation_;
  std::shared_ptr<PageDialogs> dialogs_;
  std::vector<std::string> scripts_;
  ComRef<webview2::ICoreWebView2Environment> environment_;
  ComRef<webview2::ICoreWebView2Controller> controller_;
  ComRef<webview2::ICoreWebView2> webview_;
  // The top-level document's channel; each child frame's has a number of its own.
  static constexpr std::uint64_t kTopChannel = 0;
  std::map<std::uint64_t, ComRef<webview2::ICoreWebView2Frame2>> frames_;
  std::uint64_t next_frame_ = 1;
  // Each document that called, by the token its forwarder made: the channel it is reached on.
  std::map<std::string, std::uint64_t, std::less<>> documents_;
  // Scripts run from native code whose outcome has not come back, by number.
  std::map<std::int64_t, ScriptFinished> scripts_running_;
  std::int64_t next_script_ = 1;
  // Whether this page's renderer was reported as not responding, and when to ask the user.
  bool unresponsive_reported_ = false;
  UnresponsivePage unresponsive_;
  // What the next navigation shows after a new start of the web view.
  struct Reopen {
    std::string page;
    bool stopped = false;  // the shell's stopped page for it
  };
  std::optional<Reopen> reopen_;
  int controller_failures_ = 0;
  // Page scripts whose completion has not arrived yet.
  std::size_t scripts_pending_ = 0;
  bool navigated_ = false;
  bool hidden_ = false;  // asked for by the window's facilities
  bool minimised_ = false;
  bool closed_ = false;
};

}  // namespace dremin::win32
