// A stand-in for the WebView2 Runtime's DLL, for the hosting tests only: it exports the
// runtime's entry point and implements the interfaces the host calls, records what the host
// asked for in the log file named by DREMIN_STANDIN_LOG, and plays a page from the steps in the
// file named by DREMIN_STANDIN_PLAY (one step a line). DREMIN_STANDIN_FAIL_ENVIRONMENT and
// DREMIN_STANDIN_FAIL_CONTROLLER list HRESULTs (hexadecimal, comma-separated) that the first
// creations of the environment and of web views complete with, in turn.
//
// The steps:
//
//   request <address>                        the page loads an address
//   request-closing <address>                the window is closed as the page loads an address
//   refuse-bodies                            from now on, no response with a body can be made
//   message <source> key|nokey <id> <call>   the page's forwarder posts call <id>, from <source>
//   frame-created <n>                        the runtime announces child frame <n>
//   frame-message <n> <source> key|nokey <id> <call>  frame <n>'s forwarder posts call <id>
//   frame-destroyed <n>                      child frame <n> goes
//   script-outcome <n> ok|error <text>       the top-level forwarder posts the outcome of the
//                                            script <n> it was given
//   drag enter|over|leave|drop <x> <y> [<path>|<path>...]  the top-level forwarder tells of a
//                                            drag of files, a drop with the files' paths
//   await-post <text>                        the steps wait (the host's messages pumped, at
//                                            most 30 s) until the host has posted a message
//                                            holding <text> to some document
//   new-window <address>                     the page asks for a new window
//   navigation user|script|redirect <address>  the main frame starts to leave for an address
//   drop <address>                           a file or link is dropped on the web view, which
//                                            starts a user's navigation to it
//   download <address>                       the page starts a download
//   dialog <kind> <source> <answer> <message>  a script dialog (alert, confirm, prompt) of the
//                                            document <source>; a dialog the host shows is
//                                            answered with <answer> (ok, cancel, or
//                                            ok+prevent: with its stop-dialogs box ticked)
//   window-menu                              the steps wait (at most 30 s) until the window has
//                                            a menu bar, logged as "window-menu <items>": each
//                                            item's text, "[x]" after a checked one, "(off)"
//                                            after a grayed one, "-" for a separator, a
//                                            submenu's items in "{...}", "|" between items
//   menu-command <i> <j>                     the user chooses item <j> of the bar's submenu <i>
//                                            (an item with a bitmap is logged with "<img>")
//   accelerator-key <modifiers> <key>        a key is pressed in the web view: the controller's
//                                            AcceleratorKeyPressed event, with the modifiers
//                                            ("ctrl", "shift", "alt" joined by "+", or "none")
//                                            held in the thread's key state; <key> is a letter
//                                            or digit, or a virtual key's number. Logged as
//                                            "accelerator-key <key> handled=<0|1>"
//   window-key <modifiers> <key>             the same key pressed while the window itself has
//                                            the focus: a WM_KEYDOWN posted to it, for the
//                                            host's own message loop
//   hold-until <text>                        the steps after it are held back, the host's own
//                                            message loop (and any modal one) running, until the
//                                            host has posted a message holding <text> (at most
//                                            30 s); logged as "held found=<0|1>"
//   probe-start <arguments>                  the dialog probe (DREMIN_STANDIN_PROBE) starts with
//                                            these arguments, beside the app
//   probe-wait                               the steps wait (the host's messages pumped, at most
//                                            30 s) until that probe has ended; logged as
//                                            "probe exit=<code> <its output, lines joined by |>"
//   tray-probe <id>                          logs "tray-probe <id> 1" when the shell's
//                                            notification area has the app's tray icon <id>
//                                            (it takes a change of it), else "... 0"
//   tray-click <id> <event> <x> <y>          the shell tells the app's tray icon <id> of a
//                                            mouse event at <x>, <y> on the screen, as its
//                                            callback message does: <event> is left, right,
//                                            middle or double (a left double-click)
//   tray-menu <n>                            once a popup menu is open (within 30 s), it is
//                                            logged as "tray-menu <items>" (as window-menu logs
//                                            them) and the user takes its item <n> (from 0) with
//                                            the keyboard; the steps go on meanwhile
//   resize <width> <height>                  the window's outer size changes
//   move <x> <y>                             the window moves on screen
//   minimize | restore                       the window is minimised, or restored
//   deactivate                               another window of the desktop is activated
//   activate                                 the window is activated again (as by Alt+Tab)
//   crash <kind> [<answer>]                  a process of the runtime fails (the kind's number);
//                                            with <answer>, the host is expected to ask the user
//                                            about it: the steps wait (at most 30 s) until its
//                                            dialog has been answered by clicking the button
//                                            named <answer> (or closed when none is), logged as
//                                            "asked <title>|<texts>". After a browser process
//                                            exit (kind 0) the steps wait, the runtime's own
//                                            work going on, until a new web view has loaded a
//                                            document (or shown one), and go on in that one.
//   pause <ms>                               time passes (at most 30 s), the host's messages
//                                            pumped and the runtime's work held back
//   await-webview <n>                        the steps wait (the runtime's work going on, at
//                                            most 30 s) until the <n>th web view made has loaded
//                                            its document, and go on in that one; logged as
//                                            "webview <n> loaded=<0|1>"
//   to-webview <n>                           the steps after it go to the <n>th web view made
//   await-windows <count>                    the steps wait (the runtime's work going on, at most
//                                            30 s) until the process shows <count> top-level
//                                            windows; logged as "top-windows <their titles,
//                                            sorted, joined by |>"
//   close                                    the window is closed
//
// Lines starting with "runtime " say how the runtime behaves from the start, before any step:
//
//   runtime without-settings3                a runtime older than ICoreWebView2Settings3
//   runtime scripts-fail                     every page script's completion fails (E_FAIL)
//   runtime close-while-adding-scripts       the window is closed as the first page script is
//                                            added; the runtime fails the completions still
//                                            pending (E_ABORT) as the web view closes
//
// Every forwarder's message carries its document's token: "aa" for the top-level document,
// "f<n>" for frame <n>'s. What the host posts is logged as "reply <text>" for the top-level
// document and "frame-reply <n> <text>" for a frame's; for the top-level document in a later
// window than the first, as "window <n> reply <text>" (windows counted from 1, in the order
// their first web view was made). The labels each web view's bridge script names are logged
// as "labels <window> <json>".
//
// Each step is logged ("step <line>") before it runs, so the host's calls can be told apart
// by the step they answered.
// Every step, like every event of the runtime, runs from the host's message loop. A request
// whose handler took a deferral waits for its completion, with the host's messages pumped but
// the next steps held back, before its answer is read.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "runtime_support.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.tray_window.hpp"
#include "win32/win32.webview2_abi.hpp"

using namespace dremin::webview2;  // NOLINT(google-build-using-namespace)

namespace {

using runtime_support::co_string;
using runtime_support::Request;
using runtime_support::Response;
using runtime_support::utf8;
using runtime_support::wide;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up could be negative and index outside the digits. 0xE9
    // gives e9, and a line break gives 0a, which keeps a log entry on one line.
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4U];
    out += kDigits[byte & 0xFU];
  }
  return out;
}

std::string environment(const char* name) {
  char buffer[2048];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // The call returns 0 for a variable that is not set and the needed size when the buffer is too
  // small. Both give an empty string, so a value of 2048 characters or more is treated like a
  // missing one.
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string{};
}

// The next failure that a creation named by `variable` completes with, in turn: the variable
// lists HRESULTs in hexadecimal, separated by commas; S_OK once they are used up.
HRESULT next_failure(const char* variable, std::deque<HRESULT>& failures, bool& read) {
  if (!read) {
    read = true;
    const std::string list = environment(variable);
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      failures.push_back(
          static_cast<HRESULT>(std::stoul(list.substr(at, comma - at), nullptr, 16)));
      at = comma + 1;
    }
  }
  if (failures.empty()) {
    return S_OK;
  }
  const HRESULT failure = failures.front();
  failures.pop_front();
  return failure;
}

HRESULT next_environment_failure() {
  static std::deque<HRESULT> failures;
  static bool read = false;
  return next_failure("DREMIN_STANDIN_FAIL_ENVIRONMENT", failures, read);
}

HRESULT next_controller_failure() {
  static std::deque<HRESULT> failures;
  static bool read = false;
  return next_failure("DREMIN_STANDIN_FAIL_CONTROLLER", failures, read);
}

void log_line(const std::string& line) {
  // Opened on the first call and kept open, in append mode, so entries already in the file stay.
  // The flush after each line lets a test read the log while the host runs and keeps the lines if
  // the process ends abruptly.
  static std::ofstream out(environment("DREMIN_STANDIN_LOG"), std::ios::binary | std::ios::app);
  out << line << '\n';
  out.flush();
}

// How the runtime behaves, from the play file's "runtime " lines; read once.
struct RuntimeOptions {
  bool without_settings3 = false;
  bool scripts_fail = false;
  bool close_while_adding_scripts = false;
};

const RuntimeOptions& runtime_options() {
  static const RuntimeOptions options = [] {
    RuntimeOptions read;
    std::ifstream steps(environment("DREMIN_STANDIN_PLAY"));
    for (std::string line; std::getline(steps, line);) {
      read.without_settings3 = read.without_settings3 || line == "runtime without-settings3";
      read.scripts_fail = read.scripts_fail || line == "runtime scripts-fail";
      read.close_while_adding_scripts =
          read.close_while_adding_scripts || line == "runtime close-while-adding-scripts";
    }
    return read;
  }();
  return options;
}

// Tasks run one at a time from the host's message loop, through a message-only window, one
// task a message. The page's steps are tasks too, marked as such.
struct Task {
  std::function<void()> run;
  bool step = false;
};
std::deque<Task>& tasks() {
  static std::deque<Task> queue;
  return queue;
}
constexpr UINT kRunTask = WM_APP + 7;
HWND pump_window();

void post(std::function<void()> task, bool step = false) {
  tasks().push_back({std::move(task), step});
  PostMessageW(pump_window(), kRunTask, 0, 0);
}

// A task that runs before the page's next step.
void post_first(std::function<void()> task) {
  tasks().push_front({std::move(task), false});
  PostMessageW(pump_window(), kRunTask, 0, 0);
}

// While a request waits for its deferral, the tasks due stay queued; counted here. While the
// steps wait for a new web view, only the steps are held.
int g_held_tasks = -1;
bool g_only_steps_held = false;

// The step "hold-until": the text awaited while the steps are held, outside any pump.
std::optional<std::string> g_held_until;
constexpr UINT_PTR kHoldDeadline = 1;
void release_held_steps(bool found);

LRESULT CALLBACK pump_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kHoldDeadline) {
    release_held_steps(false);
    return 0;
  }
  if (message == kRunTask && g_held_tasks >= 0) {
    const auto work =
        std::find_if(tasks().begin(), tasks().end(), [](const Task& task) { return !task.step; });
    if (!g_only_steps_held || work == tasks().end()) {
      ++g_held_tasks;
      return 0;
    }
    auto task = std::move(work->run);
    tasks().erase(work);
    task();
    return 0;
  }
  if (message == kRunTask && !tasks().empty()) {
    auto task = std::move(tasks().front().run);
    tasks().pop_front();
    task();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The window belongs to the thread that makes the first call, and only that thread's message loop
// can run the tasks. It is message-only, so it is never shown and is not found among the top-level
// windows.
HWND pump_window() {
  static HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = pump_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Standin Runtime Pump";
    RegisterClassW(&window_class);
    return CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  }();
  return window;
}

// IUnknown for one interface, as the host counts its own objects.
template <typename Interface>
using Object = dremin::win32::ComObject<Interface>;

// Matches the whole text, with * for any run of characters, an empty one included, and ? for
// exactly one. For a*c and abc, the a is used up, then * tries to skip nothing, which leaves c
// against bc and fails, then skips b, which leaves c against c and matches.
bool glob_matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) {
    return text.empty();
  }
  if (pattern.front() == L'*') {
    // The upper bound is included so that a trailing * can take all that is left of the text.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(pattern.substr(1), text.substr(skip))) {
        return true;
      }
    }
    return false;
  }
  return !text.empty() && (pattern.front() == L'?' || pattern.front() == text.front()) &&
         glob_matches(pattern.substr(1), text.substr(1));
}

// "status=<n> reason=<hex> headers=<hex> body=<hex>"
std::string describe(const Response& response) {
  return "status=" + std::to_string(response.status()) + " reason=" + hex(response.reason()) +
         " headers=" + hex(response.headers()) + " body=" + hex(response.body());
}

// Announced early because the two classes need each other: a Deferral points to its ResourceArgs,
// which in turn creates Deferrals. The bodies of Deferral follow once ResourceArgs is complete.
class ResourceArgs;

// Completes its request's event; records each call.
class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(ResourceArgs* args);
  ~Deferral() override;
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  // A counted reference, so the host can complete the deferral after the event has returned and
  // even after the request has been given up.
  ResourceArgs* args_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri)
      : ui_thread_(GetCurrentThreadId()),
        address_(utf8(uri)),
        request_(new Request(utf8(uri), "GET")) {}
  // With the last reference, the host's included: every completion the request ever had.
  ~ResourceArgs() override {
    log_line("released " + address_ + " completions=" + std::to_string(completions_));
    request_->Release();
    if (response_ != nullptr) {
      response_->Release();
    }
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  STUB(get_Response, ICoreWebView2WebResourceResponse**)
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    ++answers_;
    answered_on_ui_ = answered_on_ui_ && GetCurrentThreadId() == ui_thread_;
    response->AddRef();
    if (response_ != nullptr) {
      response_->Release();
    }
    response_ = static_cast<Response*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    ++deferrals_;
    *deferral = new Deferral(this);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) override {
    *context = kWebResourceContextAll;
    return S_OK;
  }
  void completed() {
    ++completions_;
    completed_on_ui_ = completed_on_ui_ && GetCurrentThreadId() == ui_thread_;
  }
  [[nodiscard]] const Response* response() const { return response_; }
  [[nodiscard]] int answers() const { return answers_; }
  [[nodiscard]] int deferrals() const { return deferrals_; }
  [[nodiscard]] int completions() const { return completions_; }
  // "deferrals=<n> completions=<n> ui=<1 if the response and every completion came on the
  // UI thread>"
  [[nodiscard]] std::string describe_completion() const {
    return "deferrals=" + std::to_string(deferrals_) +
           " completions=" + std::to_string(completions_) +
           " ui=" + std::to_string(answered_on_ui_ && completed_on_ui_ ? 1 : 0);
  }

 private:
  DWORD ui_thread_;
  std::string address_;
  Request* request_;
  Response* response_ = nullptr;
  int answers_ = 0;
  int deferrals_ = 0;
  int completions_ = 0;
  // Both flags start as true, so a request without any answer or completion also reports ui=1;
  // that value has to be read together with the counts.
  bool answered_on_ui_ = true;
  bool completed_on_ui_ = true;
};

Deferral::Deferral(ResourceArgs* args) : args_(args) {
  args_->AddRef();
}
Deferral::~Deferral() {
  args_->Release();
}
HRESULT STDMETHODCALLTYPE Deferral::Complete() {
  args_->completed();
  return S_OK;
}

// Pumps the UI thread's messages, with the stand-in's own tasks held back (or only the page's
// steps), until `done` or 30 s have passed; `wake`, when given, is a handle whose signal may make
// `done` true. A quit message met on the way is posted again afterwards.
void pump_until(const std::function<bool()>& done, bool only_steps_held = false,
                HANDLE wake = nullptr) {
  const ULONGLONG deadline = GetTickCount64() + 30000;
  // A pump within a pump holds its own and gives the outer one its way back.
  const int outer_held = std::exchange(g_held_tasks, 0);
  const bool outer_only_steps = std::exchange(g_only_steps_held, only_steps_held);
  std::optional<int> quit;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      break;
    }
    MSG message{};
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      if (message.message == WM_QUIT) {
        quit = static_cast<int>(message.wParam);
      } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      continue;
    }
    MsgWaitForMultipleObjects(wake != nullptr ? 1 : 0, wake != nullptr ? &wake : nullptr, FALSE,
                              static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
  g_only_steps_held = outer_only_steps;
  for (int held = std::exchange(g_held_tasks, outer_held); held > 0; --held) {
    PostMessageW(pump_window(), kRunTask, 0, 0);
  }
  if (quit) {
    PostQuitMessage(*quit);
  }
}

// Every text the host posted to a document, in order.
std::vector<std::string>& posted() {
  static std::vector<std::string> texts;
  return texts;
}

// Holds the steps back, the host's loops running, until the host posts `text`.
void hold_steps_until(std::string text) {
  g_held_until = std::move(text);
  g_held_tasks = 0;
  g_only_steps_held = true;
  SetTimer(pump_window(), kHoldDeadline, 30000, nullptr);
}

void release_held_steps(bool found) {
  if (!g_held_until) {
    return;
  }
  g_held_until.reset();
  KillTimer(pump_window(), kHoldDeadline);
  // The keys a "window-key" step held down are let go with it.
  BYTE keys[256] = {};
  SetKeyboardState(keys);
  log_line("held found=" + std::to_string(found ? 1 : 0));
  g_only_steps_held = false;
  for (int held = std::exchange(g_held_tasks, -1); held > 0; --held) {
    PostMessageW(pump_window(), kRunTask, 0, 0);
  }
}

// The host posted `text` to some document.
void record_posted(const std::string& text) {
  posted().push_back(text);
  if (g_held_until && text.find(*g_held_until) != std::string::npos) {
    release_held_steps(true);
  }
}

class File final : public Object<ICoreWebView2File> {
 public:
  explicit File(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
    *path = co_string(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

class Objects final : public Object<ICoreWebView2ObjectCollectionView> {
 public:
  explicit Objects(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
      files_.push_back(new File(path));
    }
  }
  ~Objects() override {
    for (File* file : files_) {
      file->Release();
    }
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(files_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index >= files_.size()) {
      return E_INVALIDARG;
    }
    files_[index]->AddRef();
    *value = files_[index];
    return S_OK;
  }

 private:
  std::vector<File*> files_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  MessageArgs(std::wstring source, std::wstring text, std::vector<std::wstring> paths = {})
      : source_(std::move(source)), text_(std::move(text)), paths_(std::move(paths)) {}
  // The arguments' first interface too, which derives from IUnknown only.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2WebMessageReceivedEventArgs))) {
      *out = static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2WebMessageReceivedEventArgs2>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) override {
    *objects = new Objects(paths_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_string(source_);
    return S_OK;
  }
  STUB(get_WebMessageAsJson, LPWSTR*)
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
  std::vector<std::wstring> paths_;
};

// The host's decision stays in the public fields, which the new-window step reads after the
// handlers have run.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* /*window*/) override {
    // Records that the host called the method, whatever window it passed, a null one included.
    new_window_ = true;
    return S_OK;
  }
  STUB(get_NewWindow, ICoreWebView2**)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  STUB(get_Handled, BOOL*)
  STUB(get_IsUserInitiated, BOOL*)
  STUB(GetDeferral, IUnknown**)
  STUB(get_WindowFeatures, IUnknown**)
  BOOL handled_ = FALSE;
  bool new_window_ = false;

 private:
  std::wstring uri_;
};

// The arguments of a navigation event. There is no deferral here, so the host has to decide before
// its handler returns; navigate_to reads cancel_ directly afterwards.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, bool user, bool redirected)
      : uri_(std::move(uri)), user_(user), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  STUB(get_RequestHeaders, IUnknown**)
  STUB(get_Cancel, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  STUB(get_NavigationId, UINT64*)
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  bool user_;
  bool redirected_;
};

// Counts the completions of an event's deferral.
class EventDeferral final : public Object<ICoreWebView2Deferral> {
 public:
  // Unlike Deferral, it takes no reference to the event arguments: the counter lives inside them,
  // so the pointer is valid as long as they are.
  explicit EventDeferral(int* completions) : completions_(completions) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++*completions_;
    return S_OK;
  }

 private:
  int* completions_;
};

// Supplies the download's address; following its progress or state is refused, since nothing is
// transferred.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  NO_EVENT(BytesReceivedChanged)
  NO_EVENT(EstimatedEndTimeChanged)
  NO_EVENT(StateChanged)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  // The arguments hold the first reference to the operation and drop it in the destructor, while
  // the getter adds another for the host.
  explicit DownloadArgs(std::wstring uri) : operation_(new DownloadOperation(std::move(uri))) {}
  ~DownloadArgs() override { operation_->Release(); }
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    operation_->AddRef();
    *operation = operation_;
    return S_OK;
  }
  STUB(get_Cancel, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = co_string(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // Copied, because the host may free its string once the call returns. A later
    // get_ResultFilePath returns the new path.
    path_ = path;
    return S_OK;
  }
  STUB(get_Handled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    ++deferrals_;
    *deferral = new EventDeferral(&completions_);
    return S_OK;
  }
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
  // The path offered to the host until it sets another one. Nothing is written there.
  std::wstring path_ = L"C:\\users\\standin\\Downloads\\file.bin";
  int deferrals_ = 0;
  int completions_ = 0;

 private:
  DownloadOperation* operation_;
};

class DialogArgs final
    : public runtime_support::ScriptDialogFacts<Object<ICoreWebView2ScriptDialogOpeningEventArgs>> {
 public:
  DialogArgs(const std::wstring& uri, ScriptDialogKind kind, const std::wstring& message)
      : ScriptDialogFacts(utf8(uri), kind, utf8(message), "default") {}
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    ++deferrals_;
    *deferral = new EventDeferral(&completions_);
    return S_OK;
  }
  int deferrals_ = 0;
  int completions_ = 0;
};

class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(ProcessFailedKind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  ProcessFailedKind kind_;
};

class Settings final : public Object<ICoreWebView2Settings3> {
 public:
  // Every interface of the chain, but ICoreWebView2Settings3 only on a runtime that has it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const bool knows_keys = !runtime_options().without_settings3;
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Settings)) ||
        (IsEqualIID(iid, __uuidof(ICoreWebView2Settings3)) && knows_keys)) {
      *out = static_cast<ICoreWebView2Settings3*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Settings3))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return Object<ICoreWebView2Settings3>::QueryInterface(iid, out);
  }
#define SETTING(name)                                                    \
  STUB(get_##name, BOOL*)                                                \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {            \
    log_line(std::string("setting " #name " ") + std::to_string(value)); \
    return S_OK;                                                         \
  }
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)
  STUB(get_UserAgent, LPWSTR*)
  STUB(put_UserAgent, LPCWSTR)
  SETTING(AreBrowserAcceleratorKeysEnabled)
#undef SETTING
};

class Environment;

// Holds every handler the host added, by event.
template <typename Handler>
struct Handlers {
  std::vector<Handler*> list;
  // The token is the position counted from 1, so the first handler gets 1. The remove methods of
  // the view ignore tokens, so a handler stays registered until clear runs.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    handler->AddRef();
    list.push_back(handler);
    token->value = static_cast<INT64>(list.size());
    return S_OK;
  }
  // Gives back the references taken by add. The list is emptied as well, so a second call does not
  // release a handler twice.
  void clear() {
    for (Handler* handler : list) {
      handler->Release();
    }
    list.clear();
  }
};

// A child frame, with a message channel of its own.
class Frame final : public Object<ICoreWebView2Frame2> {
 public:
  explicit Frame(int number) : number_(number) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Frame))) {
      *out = static_cast<ICoreWebView2Frame*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Frame2>::QueryInterface(iid, out);
  }
  STUB(get_Name, LPWSTR*)
  NO_EVENT(NameChanged)
  STUB(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32, LPCWSTR*)
  STUB(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h,
                                          EventRegistrationToken* token) override {
    return destroyed_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken) override { return S_OK; }
  STUB(IsDestroyed, BOOL*)
  NO_EVENT(NavigationStarting)
  NO_EVENT(ContentLoading)
  NO_EVENT(NavigationCompleted)
  NO_EVENT(DOMContentLoaded)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    log_line("frame-execute " + std::to_string(number_) + " " + utf8(script));
    return S_OK;
  }
  STUB(PostWebMessageAsJson, LPCWSTR)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    log_line("frame-reply " + std::to_string(number_) + " " + utf8(text));
    record_posted(utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2FrameWebMessageReceivedEventHandler* h, EventRegistrationToken* token) override {
    return messages_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return S_OK;
  }

  // The frame's document posts `text`; the number of handlers that heard it.
  std::size_t receive(const std::wstring& source, const std::wstring& text) {
    auto* args = new MessageArgs(source, text);
    const auto handlers = messages_.list;
    for (auto* handler : handlers) {
      handler->Invoke(this, args);
    }
    args->Release();
    return handlers.size();
  }
  // The frame goes: every handler hears it once, and lets go of it.
  void destroy() {
    const auto handlers = destroyed_.list;
    for (auto* handler : handlers) {
      handler->Invoke(this, nullptr);
    }
    messages_.clear();
    destroyed_.clear();
  }
  [[nodiscard]] std::size_t listeners() const { return messages_.list.size(); }
  [[nodiscard]] std::size_t destroyed_listeners() const { return destroyed_.list.size(); }

 private:
  int number_;
  Handlers<ICoreWebView2FrameWebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2FrameDestroyedEventHandler> destroyed_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Frame* frame) : frame_(frame) { frame_->AddRef(); }
  ~FrameCreatedArgs() override { frame_->Release(); }
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    frame_->AddRef();
    *frame = frame_;
    return S_OK;
  }

 private:
  Frame* frame_;
};

bool press_accelerator_key(UINT key);

class WebView final : public Object<ICoreWebView2_4> {
 public:
  WebView(Environment* environment, HWND parent) : environment_(environment), parent_(parent) {
    AddRef();
    made().push_back(this);
    static std::vector<HWND> windows;
    if (std::find(windows.begin(), windows.end(), parent) == windows.end()) {
      windows.push_back(parent);
    }
    window_ = std::find(windows.begin(), windows.end(), parent) - windows.begin() + 1;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_string(document_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_line("navigate " + utf8(uri));
    document_ = uri;
    navigated();
    post([this] { load_document(); });
    static bool played = false;
    if (!std::exchange(played, true)) {
      post([this] { play(); });
    }
    return S_OK;
  }
  // A document without an address: the navigation starts as about:blank, and the document's
  // HTML is logged.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    navigated();
    if (navigate_to(L"about:blank", false, false)) {
      log_line("show " + utf8(html));
    }
    ++navigations();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    log_line("handler NavigationStarting");
    return navigation_starting_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return S_OK;
  }
  NO_EVENT(ContentLoading)
  NO_EVENT(SourceChanged)
  NO_EVENT(HistoryChanged)
  NO_EVENT(NavigationCompleted)
  NO_EVENT(FrameNavigationStarting)
  NO_EVENT(FrameNavigationCompleted)
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* token) override {
    log_line("handler ScriptDialogOpening");
    return dialogs_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return S_OK;
  }
  NO_EVENT(PermissionRequested)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    log_line("handler ProcessFailed");
    return process_failed_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    scripts_.push_back(text);
    static const std::regex kLabels{R"(\{"webview":[^{}]*\})"};
    if (std::smatch found; std::regex_search(text, found, kLabels)) {
      log_line("labels " + std::to_string(window_) + " " + found[0].str());
    }
    // The guard line and the script's own first line.
    const auto first = text.find('\n');
    const auto second = text.find('\n', first + 1);
    log_line("script " + text.substr(0, first) + " | " +
             text.substr(first + 1, second - first - 1));
    handler->AddRef();
    if (runtime_options().close_while_adding_scripts) {
      if (held_scripts_.empty()) {
        PostMessageW(GetAncestor(parent_, GA_ROOT), WM_CLOSE, 0, 0);
      }
      held_scripts_.push_back(handler);
      return S_OK;
    }
    const std::size_t number = scripts_.size();
    post([handler, number] {
      log_line("script-completed " + std::to_string(number));
      handler->Invoke(runtime_options().scripts_fail ? E_FAIL : S_OK, L"script");
      handler->Release();
    });
    return S_OK;
  }
  STUB(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    log_line("execute " + hex(utf8(script)));
    if (h != nullptr) {
      h->AddRef();
      post([h] {
        h->Invoke(S_OK, L"null");
        h->Release();
      });
    }
    return S_OK;
  }
  STUB(CapturePreview, int, IStream*, IUnknown*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    log_line("reload");
    // The document loads again before the page does anything else.
    post_first([this] { load_document(); });
    return S_OK;
  }
  STUB(PostWebMessageAsJson, LPCWSTR)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    log_line((window_ == 1 ? std::string{} : "window " + std::to_string(window_) + " ") + "reply " +
             utf8(text));
    record_posted(utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    log_line("handler WebMessageReceived");
    return messages_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return S_OK;
  }
  STUB(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  STUB(get_BrowserProcessId, UINT32*)
  STUB(get_CanGoBack, BOOL*)
  STUB(get_CanGoForward, BOOL*)
  STUB(GoBack)
  STUB(GoForward)
  STUB(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  STUB(Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    log_line("handler NewWindowRequested");
    return new_window_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return S_OK;
  }
  NO_EVENT(DocumentTitleChanged)
  STUB(get_DocumentTitle, LPWSTR*)
  STUB(AddHostObjectToScript, LPCWSTR, VARIANT*)
  STUB(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    log_line("devtools");
    return S_OK;
  }
  NO_EVENT(ContainsFullScreenElementChanged)
  STUB(get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    log_line("handler WebResourceRequested");
    return resources_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          WebResourceContext context) override {
    log_line("filter " + utf8(uri) + " " + std::to_string(context));
    filters_.emplace_back(uri);
    return S_OK;
  }
  STUB(RemoveWebResourceRequestedFilter, LPCWSTR, WebResourceContext)
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* token) override {
    log_line("handler WindowCloseRequested");
    return close_requested_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return S_OK;
  }
  NO_EVENT(WebResourceResponseReceived)
  STUB(NavigateWithWebResourceRequest, IUnknown*)
  NO_EVENT(DOMContentLoaded)
  STUB(get_CookieManager, IUnknown**)
  STUB(get_Environment, ICoreWebView2Environment**)
  STUB(TrySuspend, IUnknown*)
  STUB(Resume)
  STUB(get_IsSuspended, BOOL*)
  STUB(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, int)
  STUB(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* h,
                                             EventRegistrationToken* token) override {
    log_line("handler FrameCreated");
    return frame_created_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override {
    log_line("handler DownloadStarting");
    return downloads_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken) override {
    return S_OK;
  }

  void closed() {
    // What the closing web view never completed fails now.
    for (auto* handler : std::exchange(held_scripts_, {})) {
      log_line("script-failed-on-close");
      handler->Invoke(E_ABORT, nullptr);
      handler->Release();
    }
    navigation_starting_.clear();
    process_failed_.clear();
    messages_.clear();
    new_window_.clear();
    resources_.clear();
    close_requested_.clear();
    downloads_.clear();
    dialogs_.clear();
    frame_created_.clear();
    for (auto& [number, frame] : std::exchange(frames_, {})) {
      frame->destroy();
      frame->Release();
    }
  }

 private:
  void load_document() {
    if (navigate_to(document_, false, false)) {
      request(document_);
    }
    ++navigations();
    loaded_ = true;
  }

  // Raises the main frame's navigation event; true when no handler cancelled it.
  bool navigate_to(const std::wstring& address, bool user, bool redirected) {
    auto* args = new NavigationArgs(address, user, redirected);
    for (auto* handler : navigation_starting_.list) {
      handler->Invoke(this, args);
    }
    const bool go = args->cancel_ == FALSE;
    args->Release();
    return go;
  }
  void download(const std::wstring& address);
  void dialog(ScriptDialogKind kind, const std::wstring& source, const std::string& answer,
              const std::wstring& message);

  void request(const std::wstring& address);
  void message(const std::wstring& source, bool with_key, long long id, const std::string& call);
  // The top-level forwarder posts `text`, with `paths` handed over as files.
  void post_from_page(const std::string& text, const std::vector<std::wstring>& paths = {});
  void play();
  void step(const std::string& line);
  // A process of the runtime fails, as the step "crash <kind> [<answer>]" says.
  void fail(ProcessFailedKind kind, const std::string& answer);

  // The page's steps go to the web view that navigated last.
  void navigated() { take_the_steps(); }
  void take_the_steps() {
    AddRef();
    if (WebView* previous = std::exchange(current(), this)) {
      previous->Release();
    }
  }
  // Every web view made, in order; kept until the process ends.
  static std::vector<WebView*>& made() {
    static std::vector<WebView*> views;
    return views;
  }
  static WebView*& current() {
    static WebView* view = nullptr;
    return view;
  }
  // The documents loaded, or shown, so far.
  static int& navigations() {
    static int count = 0;
    return count;
  }

  // The key, as the forwarder script the host added carries it: the one string literal of 64
  // hexadecimal digits in it (the build minifies the script, so no name marks it).
  [[nodiscard]] std::string key() const {
    // Static, so the pattern is compiled once. The first match in the order the scripts were added
    // is used, and an empty string is returned when there is none.
    static const std::regex kKeyLiteral{"\"([0-9a-f]{64})\""};
    for (const std::string& script : scripts_) {
      if (std::smatch found; std::regex_search(script, found, kKeyLiteral)) {
        return found[1].str();
      }
    }
    return {};
  }

  Environment* environment_;
  HWND parent_;
  std::ptrdiff_t window_ = 0;  // its window's number
  bool loaded_ = false;
  std::wstring document_;
  std::vector<std::string> scripts_;
  std::vector<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*> held_scripts_;
  std::vector<std::wstring> filters_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> dialogs_;
  Handlers<ICoreWebView2FrameCreatedEventHandler> frame_created_;
  std::map<int, Frame*> frames_;
};

class AcceleratorArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit AcceleratorArgs(UINT key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* kind) override {
    *kind = kKeyDown;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) override {
    *status =
        PhysicalKeyStatus{1, MapVirtualKeyW(key_, MAPVK_VK_TO_VSC), FALSE, FALSE, FALSE, FALSE};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  UINT key_;
};

class Controller;
Controller* g_controller = nullptr;  // the one whose web view plays the steps

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  Controller(Environment* environment, HWND parent)
      : parent_(parent), webview_(new WebView(environment, parent)) {
    g_controller = this;
  }
  ~Controller() override {
    if (g_controller == this) {
      g_controller = nullptr;
    }
    keys_.clear();
    webview_->Release();
  }
  // The web view has the focus and `key` is pressed, with the modifiers the thread's key state
  // holds; whether the host handled it.
  bool press(UINT key) {
    auto* args = new AcceleratorArgs(key);
    for (auto* handler : keys_.list) {
      handler->Invoke(this, args);
    }
    const bool handled = args->handled_ != FALSE;
    args->Release();
    return handled;
  }
  // The first interface too, which the second derives from.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Controller))) {
      *out = static_cast<ICoreWebView2Controller*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Controller2>::QueryInterface(iid, out);
  }
  STUB(get_DefaultBackgroundColor, WebviewColor*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(WebviewColor color) override {
    log_line("background " + std::to_string(color.A) + " " + std::to_string(color.R) + " " +
             std::to_string(color.G) + " " + std::to_string(color.B));
    return S_OK;
  }

  STUB(get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log_line("visible " + std::to_string(visible));
    return S_OK;
  }
  STUB(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    RECT client{};
    GetClientRect(parent_, &client);
    log_line("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
             std::to_string(bounds.right) + " " + std::to_string(bounds.bottom) + " client " +
             std::to_string(client.right) + " " + std::to_string(client.bottom));
    return S_OK;
  }
  STUB(get_ZoomFactor, double*)
  STUB(put_ZoomFactor, double)
  NO_EVENT(ZoomFactorChanged)
  STUB(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    log_line("focus " + std::to_string(reason));
    return S_OK;
  }
  NO_EVENT(MoveFocusRequested)
  NO_EVENT(GotFocus)
  NO_EVENT(LostFocus)
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken* token) override {
    log_line("handler AcceleratorKeyPressed");
    return keys_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return S_OK;
  }
  STUB(get_ParentWindow, HWND*)
  STUB(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log_line("parent-moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_line("close");
    webview_->closed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    webview_->AddRef();
    *webview = webview_;
    return S_OK;
  }

 private:
  HWND parent_;
  WebView* webview_;
  Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

bool press_accelerator_key(UINT key) {
  return g_controller != nullptr && g_controller->press(key);
}

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log_line("controller");
    handler->AddRef();
    if (const HRESULT failure = next_controller_failure(); FAILED(failure)) {
      post([handler, failure] {
        handler->Invoke(failure, nullptr);
        handler->Release();
      });
      return S_OK;
    }
    AddRef();
    post([this, parent, handler] {
      // The process's DPI awareness, and the window's size, as the web view starts.
      RECT client{};
      GetClientRect(parent, &client);
      const int awareness =
          static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()));
      log_line("dpi awareness=" + std::to_string(awareness) +
               " window=" + std::to_string(GetDpiForWindow(parent)) + " client " +
               std::to_string(client.right) + " " + std::to_string(client.bottom));
      auto* controller = new Controller(this, parent);
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (refuse_bodies_ && content != nullptr) {
      *response = nullptr;
      return E_OUTOFMEMORY;
    }
    *response = new Response(content, status, reason, headers);
    return S_OK;
  }
  STUB(get_BrowserVersionString, LPWSTR*)
  NO_EVENT(NewBrowserVersionAvailable)

  bool refuse_bodies_ = false;
};

void WebView::request(const std::wstring& address) {
  bool filtered = false;
  for (const std::wstring& filter : filters_) {
    filtered = filtered || glob_matches(filter, address);
  }
  if (!filtered) {
    log_line("unfiltered " + utf8(address));
    return;
  }
  auto* args = new ResourceArgs(address);
  for (auto* handler : resources_.list) {
    handler->Invoke(this, args);
  }
  if (args->deferrals() > 0) {
    // The window may close meanwhile; this view stays until the answer is recorded.
    AddRef();
    pump_until([args] { return args->completions() > 0; });
    Release();
  }
  if (args->response() == nullptr) {
    log_line("unanswered " + utf8(address) + " " + args->describe_completion());
  } else {
    log_line("answer " + utf8(address) + " count=" + std::to_string(args->answers()) + " " +
             args->describe_completion() + " " + describe(*args->response()));
  }
  args->Release();
}

// Raises the download event and waits for a deferral as request does, then logs whether the host
// cancelled. The reference to the view during the wait keeps it in place if the window closes
// meanwhile.
void WebView::download(const std::wstring& address) {
  auto* args = new DownloadArgs(address);
  for (auto* handler : downloads_.list) {
    handler->Invoke(this, args);
  }
  if (args->deferrals_ > 0) {
    AddRef();
    pump_until([args] { return args->completions_ > 0; });
    Release();
  }
  log_line("download " + utf8(address) + " cancel=" + std::to_string(args->cancel_) +
           " deferrals=" + std::to_string(args->deferrals_) +
           " completions=" + std::to_string(args->completions_));
  args->Release();
}

// The host's dialog, found among the UI thread's windows while it is shown, read and answered
// by a timer (a modal dialog runs its own message loop, which runs the timer too).
struct ShownDialog {
  std::string answer;
  std::vector<std::string> texts;  // the window's title, then its controls' texts
  bool found = false;
  HWND window = nullptr;
};
// Points to a local variable of WebView::dialog while one is being played and is null otherwise.
// It is global because a timer callback has no parameter to pass it through.
ShownDialog* g_shown = nullptr;

BOOL CALLBACK read_control(HWND control, LPARAM data) {
  wchar_t text[512];
  GetWindowTextW(control, text, 512);
  auto* shown = reinterpret_cast<ShownDialog*>(data);
  // Controls without text, such as an icon or an empty entry field, are left out. Longer texts are
  // cut to the 511 characters that fit the buffer.
  if (text[0] != L'\0') {
    shown->texts.push_back(utf8(text));
  }
  return TRUE;
}

// Finds the first control whose text equals the wanted one exactly, in any nested level, or
// returns null. Returning FALSE from the callback ends the enumeration at the match.
HWND child_with_text(HWND parent, const wchar_t* wanted) {
  struct Search {
    const wchar_t* wanted;
    HWND found;
  } search{wanted, nullptr};
  EnumChildWindows(
      parent,
      [](HWND control, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        wchar_t text[512];
        GetWindowTextW(control, text, 512);
        if (std::wstring_view{text} == search->wanted) {
          search->found = control;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK answer_dialog(HWND window, LPARAM /*data*/) {
  wchar_t class_name[64];
  GetClassNameW(window, class_name, 64);
  if (g_shown == nullptr || g_shown->found || std::wstring_view{class_name} != L"#32770" ||
      IsWindowVisible(window) == FALSE) {
    return TRUE;
  }
  g_shown->found = true;
  g_shown->window = window;
  wchar_t title[256];
  GetWindowTextW(window, title, 256);
  g_shown->texts.push_back(utf8(title));
  EnumChildWindows(window, read_control, reinterpret_cast<LPARAM>(g_shown));
  const std::string& answer = g_shown->answer;
  if (answer.find("prevent") != std::string::npos) {
    if (HWND box = child_with_text(window, L"Prevent this page from creating more dialogs")) {
      SendMessageW(box, BM_CLICK, 0, 0);
    }
  }
  if (HWND entry = FindWindowExW(window, nullptr, L"Edit", nullptr)) {
    SetWindowTextW(entry, L"typed");
  }
  // "ok…" and "cancel" name the common buttons; anything else a button by its text.
  const std::wstring named = answer.starts_with("ok") ? L"OK"
                             : answer == "cancel"     ? L"Cancel"
                                                      : wide(answer);
  HWND button = child_with_text(window, named.c_str());
  if (button != nullptr) {
    PostMessageW(button, BM_CLICK, 0, 0);
  } else {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return FALSE;
}

// A timer without a window calls back on the thread that set it, so the current thread is the one
// that shows the dialog.
void CALLBACK look_for_dialog(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  EnumThreadWindows(GetCurrentThreadId(), answer_dialog, 0);
}

void WebView::dialog(ScriptDialogKind kind, const std::wstring& source, const std::string& answer,
                     const std::wstring& message) {
  auto* args = new DialogArgs(source, kind, message);
  ShownDialog shown{answer, {}, false, nullptr};
  g_shown = &shown;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, look_for_dialog);
  for (auto* handler : dialogs_.list) {
    handler->Invoke(this, args);
  }
  if (args->deferrals_ > 0) {
    AddRef();
    pump_until([args] { return args->completions_ > 0; });
    Release();
  }
  KillTimer(nullptr, timer);
  g_shown = nullptr;
  std::string texts;
  for (const std::string& text : shown.texts) {
    texts += (texts.empty() ? "" : "|") + text;
  }
  log_line("dialog " + utf8(source) + " accepted=" + std::to_string(args->accepted() ? 1 : 0) +
           " result=" + args->result_text() + " deferrals=" + std::to_string(args->deferrals_) +
           " completions=" + std::to_string(args->completions_) + " shown=" + texts);
  args->Release();
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // An escape has six characters and a terminating zero, which fits into eight.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A call as the forwarder of the document `token` writes it.
std::string call_text(const std::string& key, const std::string& token, long long id,
                      const std::string& call) {
  std::string text = "{";
  if (!key.empty()) {
    text += "\"key\":\"" + key + "\",";
  }
  return text + "\"frame\":\"" + token + "\",\"id\":" + std::to_string(id) +
         ",\"call\":" + json_string(call) + "}";
}

void WebView::message(const std::wstring& source, bool with_key, long long id,
                      const std::string& call) {
  log_line("sent " + std::to_string(id));
  auto* args = new MessageArgs(source, wide(call_text(with_key ? key() : "", "aa", id, call)));
  for (auto* handler : messages_.list) {
    handler->Invoke(this, args);
  }
  args->Release();
}

void WebView::post_from_page(const std::string& text, const std::vector<std::wstring>& paths) {
  auto* args = new MessageArgs(document_, wide(text), paths);
  for (auto* handler : messages_.list) {
    handler->Invoke(this, args);
  }
  args->Release();
}

// A window of some other application, shown once, to take the activation from the host's.
HWND other_application_window() {
  static HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Standin Other Application";
    RegisterClassW(&window_class);
    HWND made = CreateWindowExW(0, window_class.lpszClassName, L"Other", WS_OVERLAPPEDWINDOW, 0, 0,
                                200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(made, SW_SHOWNA);
    return made;
  }();
  return window;
}

void WebView::fail(ProcessFailedKind kind, const std::string& answer) {
  log_line("crash " + std::to_string(kind));
  ShownDialog shown{answer, {}, false, nullptr};
  UINT_PTR timer = 0;
  if (!answer.empty()) {
    g_shown = &shown;
    timer = SetTimer(nullptr, 0, 50, look_for_dialog);
  }
  const int navigated = navigations();
  auto* args = new FailedArgs(kind);
  const auto handlers = process_failed_.list;
  AddRef();
  for (auto* handler : handlers) {
    handler->Invoke(this, args);
  }
  args->Release();
  if (!answer.empty()) {
    pump_until([&shown] { return shown.found && IsWindow(shown.window) == FALSE; });
    KillTimer(nullptr, timer);
    g_shown = nullptr;
    std::string texts;
    for (const std::string& text : shown.texts) {
      texts += (texts.empty() ? "" : "|") + text;
    }
    log_line("asked " + texts);
  }
  if (kind == kBrowserProcessExited) {
    pump_until([navigated] { return navigations() > navigated; }, true);
    log_line("started-again " + std::to_string(navigations() > navigated ? 1 : 0));
  }
  Release();
}

// A menu's items as the step "window-menu" logs them.
std::string menu_outline(HMENU menu) {
  std::string outline;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    outline += i == 0 ? "" : "|";
    if ((info.fType & MFT_SEPARATOR) != 0) {
      outline += "-";
      continue;
    }
    if (info.hbmpItem != nullptr) outline += "<img>";
    outline += utf8(text);
    if ((info.fState & MFS_CHECKED) != 0) outline += "[x]";
    if ((info.fState & MFS_GRAYED) != 0) outline += "(off)";
    if (info.hSubMenu != nullptr) outline += "{" + menu_outline(info.hSubMenu) + "}";
  }
  return outline;
}

// The thread's key state with the modifiers named as the steps name them held down.
void hold_modifiers(const std::string& modifiers) {
  BYTE keys[256] = {};
  const auto hold = [&keys](int key) { keys[key] = 0x80; };
  if (modifiers.find("ctrl") != std::string::npos) {
    hold(VK_CONTROL);
    hold(VK_LCONTROL);
  }
  if (modifiers.find("shift") != std::string::npos) {
    hold(VK_SHIFT);
    hold(VK_LSHIFT);
  }
  if (modifiers.find("alt") != std::string::npos) {
    hold(VK_MENU);
    hold(VK_LMENU);
  }
  SetKeyboardState(keys);
}

UINT virtual_key_named(const std::string& key) {
  return key.size() == 1 ? static_cast<UINT>(std::toupper(static_cast<unsigned char>(key[0])))
                         : static_cast<UINT>(std::stoul(key));
}

// The probe started by "probe-start", and the file its output goes to.
struct Probe {
  HANDLE process = nullptr;
  std::wstring output;
};
Probe g_probe;

void start_probe(const std::string& arguments) {
  const std::wstring program = wide(environment("DREMIN_STANDIN_PROBE"));
  g_probe.output = wide(environment("DREMIN_STANDIN_LOG")) + L".probe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileW(g_probe.output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + program + L"\" " + wide(arguments);
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process) != FALSE) {
    CloseHandle(process.hThread);
    g_probe.process = process.hProcess;
  } else {
    log_line("probe cannot start");
  }
  CloseHandle(output);
}

void wait_for_probe() {
  if (g_probe.process == nullptr) {
    log_line("probe none");
    return;
  }
  const HANDLE process = g_probe.process;
  pump_until([process] { return WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }, false, process);
  DWORD code = 259;
  GetExitCodeProcess(g_probe.process, &code);
  CloseHandle(g_probe.process);
  g_probe.process = nullptr;
  std::string joined;
  if (code != 259) {
    // The probe has ended: nothing writes its output any more.
    std::ifstream output(std::filesystem::path(g_probe.output), std::ios::binary);
    for (std::string line; std::getline(output, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      joined += (joined.empty() ? "" : "|") + line;
    }
  }
  log_line("probe exit=" + std::to_string(code) + " " + joined);
}

// What the system knows of a top-level window that its owner can change: its caption buttons,
// whether it takes activation and pointer events, and the client sizes its owner keeps the
// frame to (the frame's own size taken off; 0 0 where it keeps to none).
std::string window_probe(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT frame{};
  RECT client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  const LONG extra_width = (frame.right - frame.left) - client.right;
  const LONG extra_height = (frame.bottom - frame.top) - client.bottom;
  const auto client_of = [&](POINT size) {
    return size.x == 0 && size.y == 0
               ? std::string{"0 0"}
               : std::to_string(size.x - extra_width) + " " + std::to_string(size.y - extra_height);
  };
  const auto bit = [](DWORD bits, DWORD mask) { return (bits & mask) != 0 ? "1" : "0"; };
  return std::string{"maximizebox="} + bit(style, WS_MAXIMIZEBOX) +
         " minimizebox=" + bit(style, WS_MINIMIZEBOX) +
         " noactivate=" + bit(extended, WS_EX_NOACTIVATE) +
         " transparent=" + bit(extended, WS_EX_TRANSPARENT) + " min " +
         client_of(limits.ptMinTrackSize) + " max " + client_of(limits.ptMaxTrackSize);
}

// The item the step tray-menu takes from the popup menu it waits for, and until when it waits.
struct TrayMenuChoice {
  int item = 0;
  ULONGLONG deadline = 0;
};
TrayMenuChoice& tray_menu_choice() {
  static TrayMenuChoice choice;
  return choice;
}

void CALLBACK take_tray_menu_item(HWND /*window*/, UINT /*message*/, UINT_PTR timer,
                                  DWORD /*time*/) {
  const HWND popup = FindWindowW(L"#32768", nullptr);
  const bool open = popup != nullptr && IsWindowVisible(popup) != FALSE;
  if (!open && GetTickCount64() < tray_menu_choice().deadline) return;
  KillTimer(nullptr, timer);
  const auto menu =
      open ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
  log_line("tray-menu " + (menu != nullptr ? menu_outline(menu) : std::string{"(none)"}));
  if (!open) return;
  // The menu's own loop reads these: down to the item (none is selected at first), then take it.
  for (int down = tray_menu_choice().item; down >= 0; --down) {
    PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  }
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
}

// The titles of this process's visible top-level windows, sorted.
std::vector<std::string> top_level_windows() {
  std::vector<std::string> titles;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) != FALSE) {
          wchar_t title[256] = {};
          GetWindowTextW(window, title, 256);
          reinterpret_cast<std::vector<std::string>*>(found)->push_back(utf8(title));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&titles));
  std::sort(titles.begin(), titles.end());
  return titles;
}

void WebView::play() {
  std::ifstream steps(environment("DREMIN_STANDIN_PLAY"));
  std::string line;
  while (std::getline(steps, line)) {
    if (!line.empty() && !line.starts_with("runtime ")) {
      post([line] { current()->step(line); }, true);
    }
  }
}

void WebView::step(const std::string& line) {
  const auto word_end = line.find(' ');
  const std::string verb = line.substr(0, word_end);
  std::string rest = word_end == std::string::npos ? "" : line.substr(word_end + 1);
  auto next_word = [&rest] {
    const auto end = rest.find(' ');
    std::string word = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    return word;
  };
  log_line("step " + line);
  const HWND window = GetAncestor(parent_, GA_ROOT);
  if (verb == "move") {
    const int x = std::stoi(next_word());
    const int y = std::stoi(rest);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (verb == "minimize") {
    ShowWindow(window, SW_MINIMIZE);
  } else if (verb == "restore") {
    ShowWindow(window, SW_RESTORE);
  } else if (verb == "deactivate") {
    SetActiveWindow(other_application_window());
  } else if (verb == "activate") {
    SetActiveWindow(window);
  } else if (verb == "request") {
    request(wide(rest));
  } else if (verb == "refuse-bodies") {
    environment_->refuse_bodies_ = true;
  } else if (verb == "request-closing") {
    PostMessageW(GetAncestor(parent_, GA_ROOT), WM_CLOSE, 0, 0);
    request(wide(rest));
  } else if (verb == "message") {
    const std::string source = next_word();
    const bool with_key = next_word() == "key";
    const long long id = std::stoll(next_word());
    message(wide(source), with_key, id, rest);
  } else if (verb == "frame-created") {
    const int number = std::stoi(rest);
    auto* frame = new Frame(number);
    frames_.emplace(number, frame);
    auto* args = new FrameCreatedArgs(frame);
    for (auto* handler : frame_created_.list) {
      handler->Invoke(this, args);
    }
    args->Release();
    log_line("frame-created " + rest + " listeners=" + std::to_string(frame->listeners()) +
             " destroyed-listeners=" + std::to_string(frame->destroyed_listeners()));
  } else if (verb == "frame-message") {
    const int number = std::stoi(next_word());
    const std::string source = next_word();
    const bool with_key = next_word() == "key";
    const long long id = std::stoll(next_word());
    const auto frame = frames_.find(number);
    const std::string text =
        call_text(with_key ? key() : "", "f" + std::to_string(number), id, rest);
    const std::size_t heard =
        frame == frames_.end() ? 0 : frame->second->receive(wide(source), wide(text));
    log_line("frame-sent " + std::to_string(number) + " " + std::to_string(id) +
             " listeners=" + std::to_string(heard));
  } else if (verb == "frame-destroyed") {
    const auto frame = frames_.find(std::stoi(rest));
    if (frame != frames_.end()) {
      frame->second->destroy();
      frame->second->Release();
      frames_.erase(frame);
    }
  } else if (verb == "script-outcome") {
    const std::string number = next_word();
    const bool ok = next_word() == "ok";
    post_from_page("{\"key\":\"" + key() + "\",\"frame\":\"aa\",\"script\":" + number +
                   ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":" + json_string(rest) + "}");
  } else if (verb == "drag") {
    const std::string kind = next_word();
    const std::string x = next_word();
    const std::string y = next_word();
    std::vector<std::wstring> paths;
    for (std::size_t at = 0; !rest.empty() && at <= rest.size();) {
      const std::size_t bar = std::min(rest.find('|', at), rest.size());
      paths.push_back(wide(rest.substr(at, bar - at)));
      at = bar + 1;
    }
    post_from_page("{\"key\":\"" + key() + "\",\"frame\":\"aa\",\"drag\":\"" + kind +
                       "\",\"x\":" + x + ",\"y\":" + y + "}",
                   paths);
  } else if (verb == "await-post") {
    const auto holding = [&rest] {
      return std::any_of(posted().begin(), posted().end(), [&rest](const std::string& text) {
        return text.find(rest) != std::string::npos;
      });
    };
    AddRef();
    pump_until(holding);
    Release();
    log_line("awaited found=" + std::to_string(holding() ? 1 : 0));
  } else if (verb == "new-window") {
    auto* args = new NewWindowArgs(wide(rest));
    for (auto* handler : new_window_.list) {
      handler->Invoke(this, args);
    }
    log_line("new-window " + rest + " handled=" + std::to_string(args->handled_) +
             " new=" + std::to_string(args->new_window_ ? 1 : 0));
    args->Release();
  } else if (verb == "navigation" || verb == "drop") {
    const std::string how = verb == "drop" ? "user" : next_word();
    const bool go = navigate_to(wide(rest), how != "script", how == "redirect");
    log_line(verb + " " + rest + " cancel=" + std::to_string(go ? 0 : 1));
  } else if (verb == "download") {
    download(wide(rest));
  } else if (verb == "dialog") {
    const std::string kind = next_word();
    const std::string source = next_word();
    const std::string answer = next_word();
    dialog(kind == "alert"     ? kScriptDialogAlert
           : kind == "confirm" ? kScriptDialogConfirm
                               : kScriptDialogPrompt,
           wide(source), answer, wide(rest));
  } else if (verb == "window-menu") {
    AddRef();
    pump_until([window] { return GetMenu(window) != nullptr; });
    Release();
    const HMENU bar = GetMenu(window);
    log_line("window-menu " + (bar != nullptr ? menu_outline(bar) : std::string{"(none)"}));
  } else if (verb == "menu-command") {
    const int submenu = std::stoi(next_word());
    const int item = std::stoi(rest);
    const UINT command = GetMenuItemID(GetSubMenu(GetMenu(window), submenu), item);
    log_line("menu-command " + std::to_string(command));
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  } else if (verb == "accelerator-key") {
    hold_modifiers(next_word());
    const bool handled = press_accelerator_key(virtual_key_named(rest));
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    log_line("accelerator-key " + rest + " handled=" + std::to_string(handled ? 1 : 0));
  } else if (verb == "window-key") {
    hold_modifiers(next_word());
    const UINT key = virtual_key_named(rest);
    SetFocus(window);
    PostMessageW(window, WM_KEYDOWN, key, 1);
  } else if (verb == "hold-until") {
    hold_steps_until(rest);
  } else if (verb == "probe-start") {
    start_probe(rest);
  } else if (verb == "probe-wait") {
    wait_for_probe();
  } else if (verb == "tray-probe") {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FindWindowW(dremin::win32::kTrayWindowClass, nullptr);
    data.uID = static_cast<UINT>(std::stoul(rest));
    const bool has = data.hWnd != nullptr && Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    log_line("tray-probe " + rest + (has ? " 1" : " 0"));
  } else if (verb == "tray-click") {
    const UINT id = static_cast<UINT>(std::stoul(next_word()));
    const std::string event = next_word();
    const int x = std::stoi(next_word());
    const int y = std::stoi(rest);
    const UINT message = event == "right"    ? WM_RBUTTONUP
                         : event == "middle" ? WM_MBUTTONUP
                         : event == "double" ? WM_LBUTTONDBLCLK
                                             : WM_LBUTTONUP;
    const HWND icons = FindWindowW(dremin::win32::kTrayWindowClass, nullptr);
    log_line("tray-click " + std::string{icons != nullptr ? "sent" : "no window"});
    PostMessageW(icons, dremin::win32::kTrayCallback,
                 MAKEWPARAM(static_cast<WORD>(x), static_cast<WORD>(y)),
                 MAKELPARAM(static_cast<WORD>(message), static_cast<WORD>(id)));
  } else if (verb == "tray-menu") {
    // The menu opens in a modal loop of its own, which runs the steps after this one too: the
    // user is a timer, which that loop runs as well.
    tray_menu_choice() = {std::stoi(rest), GetTickCount64() + 30000};
    SetTimer(nullptr, 0, 20, take_tray_menu_item);
  } else if (verb == "resize") {
    const int width = std::stoi(next_word());
    const int height = std::stoi(rest);
    SetWindowPos(GetAncestor(parent_, GA_ROOT), nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(parent_, &client);
    log_line("resized client " + std::to_string(client.right) + " " +
             std::to_string(client.bottom));
  } else if (verb == "crash") {
    const std::string kind = next_word();
    fail(static_cast<ProcessFailedKind>(std::stoi(kind)), rest);
  } else if (verb == "pause") {
    const UINT wait = std::stoul(rest);
    const ULONGLONG until = GetTickCount64() + wait;
    // The timer's message wakes the pump when the time is up.
    const UINT_PTR timer = SetTimer(nullptr, 0, wait, nullptr);
    pump_until([until] { return GetTickCount64() >= until; });
    KillTimer(nullptr, timer);
  } else if (verb == "window-probe") {
    log_line("window-probe " + window_probe(window));
  } else if (verb == "await-webview") {
    const std::size_t number = std::stoul(rest);
    const auto loaded = [number] { return made().size() >= number && made()[number - 1]->loaded_; };
    AddRef();
    pump_until(loaded, true);
    Release();
    log_line("webview " + rest + " loaded=" + std::to_string(loaded() ? 1 : 0));
    if (loaded()) {
      made()[number - 1]->take_the_steps();
    }
  } else if (verb == "to-webview") {
    const std::size_t number = std::stoul(rest);
    if (number >= 1 && number <= made().size()) {
      made()[number - 1]->take_the_steps();
    }
  } else if (verb == "await-windows") {
    const std::size_t count = std::stoul(rest);
    AddRef();
    pump_until([count] { return top_level_windows().size() == count; }, true);
    Release();
    std::string titles;
    for (const std::string& title : top_level_windows()) {
      titles += (titles.empty() ? "" : "|") + title;
    }
    log_line("top-windows " + titles);
  } else if (verb == "close") {
    PostMessageW(GetAncestor(parent_, GA_ROOT), WM_CLOSE, 0, 0);
  }
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL flag, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line("entry flag=" + std::to_string(flag) + " type=" + std::to_string(runtime_type) +
           " folder=" + utf8(user_data_folder != nullptr ? user_data_folder : L"(null)") +
           " options=" + (options != nullptr ? "1" : "0") +
           " thread=" + std::to_string(GetCurrentThreadId()));
  // The host must have its UI thread in a single-threaded apartment.
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (SUCCEEDED(CoGetApartmentType(&type, &qualifier))) {
    log_line(std::string("apartment ") +
             (type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other"));
  }
  handler->AddRef();
  if (const HRESULT failure = next_environment_failure(); FAILED(failure)) {
    post([handler, failure] {
      handler->Invoke(failure, nullptr);
      handler->Release();
    });
    return S_OK;
  }
  post([handler] {
    auto* environment = new Environment();
    handler->Invoke(S_OK, environment);
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
