// A WebView2 Runtime DLL for tests, backed by a real headless Chromium: it exports the
// runtime's entry point and carries out what the host asks of a web view through the DevTools
// protocol, on the browser endpoint named by DREMIN_CHROMIUM_DEVTOOLS
// ("ws://127.0.0.1:<port>/devtools/browser/<id>"). Each web view is a page target of its own.
//
//   AddScriptToExecuteOnDocumentCreated   Page.addScriptToEvaluateOnNewDocument, completed
//                                         when Chromium answers
//   chrome.webview                        made by the first document-start script; postMessage
//                                         reaches the host through a binding, whose execution
//                                         context tells the calling frame (get_Source)
//   PostWebMessageAsString / AsJson       a `message` event on chrome.webview of the top-level
//                                         document
//   WebResourceRequested (+ deferral)     Fetch.requestPaused for an address the host's filters
//                                         match, answered by Fetch.fulfillRequest
//   NavigationStarting (cancellable)      Fetch.requestPaused for a document of the main frame
//   Navigate / ExecuteScript              Page.navigate / Runtime.evaluate
//   NavigateToString                      NavigationStarting, then Page.navigate to a data:
//                                         address of the text
//   FrameCreated (ICoreWebView2Frame2)    Page.frameAttached for a child of the main frame;
//                                         frames of other processes are auto-attached
//                                         (flattened) and set up as the page is; a frame's
//                                         postMessage reaches its own WebMessageReceived, its
//                                         PostWebMessage* a message event in its document;
//                                         Destroyed on Page.frameDetached (not on a "swap")
//   ScriptDialogOpening (+ deferral)      Page.javascriptDialogOpening, answered with
//                                         Page.handleJavaScriptDialog
//   NewWindowRequested                    Page.windowOpen; the target Chromium then opens is
//                                         closed when the host handled the request
//   DownloadStarting (+ deferral)         Page.downloadWillBegin; Chromium saves no download
//   ProcessFailed                         Inspector.targetCrashed: of the page, or of a frame
//                                         of another process
//   (no local-network prompt)             Browser.setPermission: documents reach loopback
//                                         and private addresses as any other
//
// A frame within a frame is not announced: its messages have no listener and are dropped, as
// the runtime drops them for a host that listens to no frame. What the host never calls
// answers E_NOTIMPL.
#include <windows.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cdp_connection.hpp"
#include "runtime_support.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.webview2_abi.hpp"

using namespace dremin::webview2;  // NOLINT(google-build-using-namespace)
using nlohmann::json;

namespace {

using runtime_support::co_string;
using runtime_support::Request;
using runtime_support::Response;
using runtime_support::utf8;
using runtime_support::wide;

using chromium_runtime::CdpConnection;

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    unsigned group = static_cast<unsigned char>(bytes[at]) << 16U;
    if (left > 1) {
      group |= static_cast<unsigned char>(bytes[at + 1]) << 8U;
    }
    if (left > 2) {
      group |= static_cast<unsigned char>(bytes[at + 2]);
    }
    out += kDigits[(group >> 18U) & 63U];
    out += kDigits[(group >> 12U) & 63U];
    out += left > 1 ? kDigits[(group >> 6U) & 63U] : '=';
    out += left > 2 ? kDigits[group & 63U] : '=';
  }
  return out;
}

// The runtime's filter patterns: `*` stands for any characters, `/` included, anchored at both
// ends.
bool glob_matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) {
    return text.empty();
  }
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(pattern.substr(1), text.substr(skip))) {
        return true;
      }
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         glob_matches(pattern.substr(1), text.substr(1));
}

// The raw header string the host gives ("Name: value", one a line) as the protocol's list.
json header_list(std::string_view raw) {
  json headers = json::array();
  while (!raw.empty()) {
    const std::size_t end = std::min(raw.find('\n'), raw.size());
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(std::min(end + 1, raw.size()));
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      continue;
    }
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ') || value.starts_with('\t')) {
      value.remove_prefix(1);
    }
    headers.push_back(
        {{"name", std::string{line.substr(0, colon)}}, {"value", std::string{value}}});
  }
  return headers;
}

// The binding the first document-start script takes as chrome.webview.postMessage, and the
// function through which messages posted by the host are dispatched.
constexpr char kPostBinding[] = "__dreminRuntimePost";
constexpr char kDeliver[] = "__dreminRuntimeDeliver";

constexpr char kWebviewScript[] = R"js((function () {
  "use strict";
  const post = globalThis.__dreminRuntimePost;
  delete globalThis.__dreminRuntimePost;
  if (typeof post !== "function") {
    return;
  }
  const events = new EventTarget();
  const dispatch = EventTarget.prototype.dispatchEvent;
  const stringify = JSON.stringify;
  const webview = {
    postMessage(message) {
      post(stringify(message));
    },
    addEventListener(type, listener, options) {
      events.addEventListener(type, listener, options);
    },
    removeEventListener(type, listener, options) {
      events.removeEventListener(type, listener, options);
    },
  };
  if (!window.chrome) {
    window.chrome = {};
  }
  Object.defineProperty(window.chrome, "webview", { value: webview, enumerable: true });
  Object.defineProperty(window, "__dreminRuntimeDeliver", {
    value: (data) => Reflect.apply(dispatch, events, [new MessageEvent("message", { data })]),
  });
})();
)js";

template <typename Interface>
using Object = dremin::win32::ComObject<Interface>;

#define EVENT(name, list)                                                          \
  HRESULT STDMETHODCALLTYPE add_##name(ICoreWebView2##name##EventHandler* handler, \
                                       EventRegistrationToken* token) override {   \
    return list.add(handler, token);                                               \
  }                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override { \
    list.remove(token);                                                            \
    return S_OK;                                                                   \
  }

CdpConnection* g_devtools = nullptr;

// Fetch.fulfillRequest's parameters that answer the request `id` with `response`.
json fulfilment(const Response& response, const std::string& id) {
  json params{{"requestId", id},
              {"responseCode", response.status()},
              {"responseHeaders", header_list(response.headers())},
              {"body", base64(response.body())}};
  if (!response.reason().empty()) {
    params["responsePhrase"] = response.reason();
  }
  return params;
}

template <typename Interface>
class Deferred;

// Holds its event's outcome back until Complete, called once.
template <typename Interface>
class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(Deferred<Interface>* args)
      : args_(dremin::win32::ComRef<Deferred<Interface>>::retain(args)) {}
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  dremin::win32::ComRef<Deferred<Interface>> args_;
};

// An event's arguments whose outcome goes to Chromium once the host's handlers have run and
// every deferral they took is complete: `settle` runs then, once.
template <typename Interface>
class Deferred : public Object<Interface> {
 public:
  void handlers_ran() {
    handlers_ran_ = true;
    settle_when_due();
  }
  void deferral_completed() {
    --open_deferrals_;
    settle_when_due();
  }

 protected:
  ICoreWebView2Deferral* new_deferral() {
    ++open_deferrals_;
    return new Deferral<Interface>(this);
  }
  virtual void settle() = 0;

 private:
  void settle_when_due() {
    if (!handlers_ran_ || open_deferrals_ > 0 || settled_) {
      return;
    }
    settled_ = true;
    settle();
  }

  int open_deferrals_ = 0;
  bool handlers_ran_ = false;
  bool settled_ = false;
};

template <typename Interface>
HRESULT STDMETHODCALLTYPE Deferral<Interface>::Complete() {
  if (args_) {
    std::exchange(args_, {})->deferral_completed();
  }
  return S_OK;
}

// One paused request of the host's filters: answered with the response the handlers put, or
// let through without one.
class ResourceArgs final : public Deferred<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(std::string session, std::string id, const std::string& uri, std::string method)
      : session_(std::move(session)),
        id_(std::move(id)),
        request_(dremin::win32::ComRef<Request>::adopt(new Request(uri, std::move(method)))) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response != nullptr) {
      (*response)->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only this runtime's own responses are ever put here.
    response_ = dremin::win32::ComRef<Response>::retain(static_cast<Response*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = new_deferral();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) override {
    *context = kWebResourceContextAll;
    return S_OK;
  }

 private:
  void settle() override {
    if (response_) {
      g_devtools->call(session_, "Fetch.fulfillRequest", fulfilment(*response_.get(), id_));
    } else {
      g_devtools->call(session_, "Fetch.continueRequest", {{"requestId", id_}});
    }
  }

  std::string session_;
  std::string id_;
  dremin::win32::ComRef<Request> request_;
  dremin::win32::ComRef<Response> response_;
};

// A script dialog of a document: answered with Page.handleJavaScriptDialog, accepted only when
// a handler called Accept, with the result text it put for a prompt.
class DialogArgs final : public runtime_support::ScriptDialogFacts<
                             Deferred<ICoreWebView2ScriptDialogOpeningEventArgs>> {
 public:
  DialogArgs(std::string session, std::string uri, ScriptDialogKind kind, std::string message,
             std::string default_text)
      : ScriptDialogFacts(std::move(uri), kind, std::move(message), std::move(default_text)),
        session_(std::move(session)) {}

  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = new_deferral();
    return S_OK;
  }

 private:
  void settle() override {
    g_devtools->call(session_, "Page.handleJavaScriptDialog",
                     {{"accept", accepted()}, {"promptText", result_text()}});
  }

  std::string session_;
};

// The dialog kinds as Page.javascriptDialogOpening names them.
ScriptDialogKind dialog_kind(const std::string& type) {
  if (type == "confirm") {
    return kScriptDialogConfirm;
  }
  if (type == "prompt") {
    return kScriptDialogPrompt;
  }
  if (type == "beforeunload") {
    return kScriptDialogBeforeUnload;
  }
  return kScriptDialogAlert;
}

// A window the page asked for (Page.windowOpen): the host handles it, or lets Chromium's new
// target stand as the new window.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(wide(uri_));
    return S_OK;
  }
  STUB(put_NewWindow, ICoreWebView2*)
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_ ? TRUE : FALSE;
    return S_OK;
  }
  STUB(GetDeferral, IUnknown**)
  STUB(get_WindowFeatures, IUnknown**)
  [[nodiscard]] bool handled() const { return handled_ != FALSE; }

 private:
  std::string uri_;
  bool user_;
  BOOL handled_ = FALSE;
};

class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(std::string uri) : uri_(std::move(uri)) {}
  NO_EVENT(BytesReceivedChanged)
  NO_EVENT(EstimatedEndTimeChanged)
  NO_EVENT(StateChanged)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(wide(uri_));
    return S_OK;
  }

 private:
  std::string uri_;
};

// A download Chromium began (Page.downloadWillBegin). Chromium is told to save none, so a
// download the host lets go on is only reported: this runtime keeps no files.
class DownloadArgs final : public Deferred<ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs(const std::string& uri, std::wstring path)
      : operation_(dremin::win32::ComRef<DownloadOperation>::adopt(new DownloadOperation(uri))),
        uri_(uri),
        path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    operation_->AddRef();
    *operation = operation_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = co_string(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    path_ = path != nullptr ? path : L"";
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
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = new_deferral();
    return S_OK;
  }

 private:
  void settle() override {
    if (cancel_ == FALSE) {
      std::fprintf(stderr, "chromium runtime: the download of %s may go on, to %s; none is saved\n",
                   uri_.c_str(), utf8(std::wstring_view{path_}).c_str());
    }
  }

  dremin::win32::ComRef<DownloadOperation> operation_;
  std::string uri_;
  std::wstring path_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json_text)
      : source_(std::move(source)), json_(std::move(json_text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_string(wide(source_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* text) override {
    *text = co_string(wide(json_));
    return S_OK;
  }
  // The message when the page posted a string; E_INVALIDARG for any other value.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    const json message = json::parse(json_, nullptr, false);
    if (!message.is_string()) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    *text = co_string(wide(message.get_ref<const std::string&>()));
    return S_OK;
  }

 private:
  std::string source_;
  std::string json_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool redirected)
      : uri_(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(wide(uri_));
    return S_OK;
  }
  // Chromium's paused request does not tell who started the navigation.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  STUB(get_RequestHeaders, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  STUB(get_NavigationId, UINT64*)
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::string uri_;
  bool redirected_;
  BOOL cancel_ = FALSE;
};

// Every setting is taken; none changes what Chromium does.
class Settings final : public Object<ICoreWebView2Settings3> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Settings))) {
      *out = static_cast<ICoreWebView2Settings3*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Settings3>::QueryInterface(iid, out);
  }
#define SETTING(name)                                             \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {    \
    *value = TRUE;                                                \
    return S_OK;                                                  \
  }                                                               \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL /*value*/) override { \
    return S_OK;                                                  \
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

// The handlers the host added for one event, by token.
template <typename Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    token->value = ++last_;
    list_.emplace(last_, dremin::win32::ComRef<Handler>::retain(handler));
    return S_OK;
  }
  void remove(EventRegistrationToken token) { list_.erase(token.value); }
  void clear() { list_.clear(); }
  // Runs each with `args`; a handler may add or remove handlers meanwhile.
  template <typename... Args>
  void raise(Args... args) {
    std::vector<dremin::win32::ComRef<Handler>> now;
    for (const auto& [token, handler] : list_) {
      now.push_back(handler);
    }
    for (const auto& handler : now) {
      handler->Invoke(args...);
    }
  }

 private:
  std::map<INT64, dremin::win32::ComRef<Handler>> list_;
  INT64 last_ = 0;
};

class WebView;

// The web views by their DevTools session, for the events Chromium sends.
std::map<std::string, WebView*>& sessions() {
  static std::map<std::string, WebView*> by_session;
  return by_session;
}

// A child frame of the top-level document, announced when Chromium attaches it, until it is
// removed: its chrome.webview.postMessage reaches its own WebMessageReceived, and what the
// host posts to it is a message event in its document.
class Frame final : public Object<ICoreWebView2Frame2> {
 public:
  Frame(WebView* owner, std::string id) : owner_(owner), id_(std::move(id)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Frame))) {
      *out = static_cast<ICoreWebView2Frame2*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Frame2>::QueryInterface(iid, out);
  }

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    *name = co_string(wide(name_));
    return S_OK;
  }
  NO_EVENT(NameChanged)
  STUB(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32, LPCWSTR*)
  STUB(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    return destroyed_handlers_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) override {
    destroyed_handlers_.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override {
    *destroyed = owner_ == nullptr ? TRUE : FALSE;
    return S_OK;
  }
  NO_EVENT(NavigationStarting)
  NO_EVENT(ContentLoading)
  NO_EVENT(NavigationCompleted)
  NO_EVENT(DOMContentLoaded)
  STUB(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return messages_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    messages_.remove(token);
    return S_OK;
  }

  void named(std::string name) { name_ = std::move(name); }
  void received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    messages_.raise(static_cast<ICoreWebView2Frame*>(this), args);
  }
  // The frame is gone from its page (or the page with it): said once, then nothing more.
  void destroyed() {
    if (owner_ == nullptr) {
      return;
    }
    owner_ = nullptr;
    messages_.clear();
    destroyed_handlers_.raise(static_cast<ICoreWebView2Frame*>(this),
                              static_cast<IUnknown*>(nullptr));
    destroyed_handlers_.clear();
  }

 private:
  WebView* owner_;  // none once destroyed
  std::string id_;
  std::string name_;
  Handlers<ICoreWebView2FrameWebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2FrameDestroyedEventHandler> destroyed_handlers_;
};

class FrameCreatedArgs final : public Object<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(Frame* frame) : frame_(dremin::win32::ComRef<Frame>::retain(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    frame_->AddRef();
    *frame = frame_.get();
    return S_OK;
  }

 private:
  dremin::win32::ComRef<Frame> frame_;
};

class WebView final : public Object<ICoreWebView2_4> {
 public:
  WebView(std::string target, std::string session)
      : target_(std::move(target)), session_(std::move(session)) {
    sessions()[session_] = this;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2))) {
      *out = static_cast<ICoreWebView2_4*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2_4>::QueryInterface(iid, out);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_string(wide(frame_address(target_)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    g_devtools->call(session_, "Page.navigate", {{"url", utf8(uri)}});
    return S_OK;
  }
  // A document of `html`, as a data: address, after NavigationStarting as any other.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    const std::string address = "data:text/html;charset=utf-8;base64," + base64(utf8(html));
    const auto self = dremin::win32::ComRef<WebView>::retain(this);
    g_devtools->post([self, address] {
      // Not when the view closed meanwhile.
      if (sessions().contains(self->session_) && !self->navigation_cancelled(address, false)) {
        g_devtools->call(self->session_, "Page.navigate", {{"url", address}});
      }
    });
    return S_OK;
  }
  EVENT(NavigationStarting, navigation_starting_)
  NO_EVENT(ContentLoading)
  NO_EVENT(SourceChanged)
  NO_EVENT(HistoryChanged)
  NO_EVENT(NavigationCompleted)
  NO_EVENT(FrameNavigationStarting)
  NO_EVENT(FrameNavigationCompleted)
  EVENT(ScriptDialogOpening, script_dialogs_)
  NO_EVENT(PermissionRequested)
  EVENT(ProcessFailed, process_failed_)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    auto done = dremin::win32::ComRef<
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
    scripts_.push_back(utf8(script));
    g_devtools->call(session_, "Page.addScriptToEvaluateOnNewDocument", {{"source", utf8(script)}},
                     [done](const json* result, const std::string& /*error*/) {
                       if (!done) {
                         return;
                       }
                       if (result == nullptr) {
                         done->Invoke(E_FAIL, nullptr);
                         return;
                       }
                       const std::wstring id = wide(result->value("identifier", std::string{}));
                       done->Invoke(S_OK, id.c_str());
                     });
    return S_OK;
  }
  STUB(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  // The script's completion value as JSON; null when it threw or has no JSON form.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    auto done = dremin::win32::ComRef<ICoreWebView2ExecuteScriptCompletedHandler>::retain(h);
    g_devtools->call(
        session_, "Runtime.evaluate", {{"expression", utf8(script)}, {"returnByValue", true}},
        [done](const json* result, const std::string& error) {
          if (!done) {
            return;
          }
          if (result == nullptr) {
            done->Invoke(E_FAIL, nullptr);
            std::fprintf(stderr, "chromium runtime: a script failed: %s\n", error.c_str());
            return;
          }
          std::string value = "null";
          if (!result->contains("exceptionDetails")) {
            const json& remote = result->value("result", json::object());
            if (const auto got = remote.find("value"); got != remote.end()) {
              value = got->dump();
            }
          }
          done->Invoke(S_OK, wide(value).c_str());
        });
    return S_OK;
  }
  STUB(CapturePreview, int, IStream*, IUnknown*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    g_devtools->call(session_, "Page.reload", json::object());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    const json message = json::parse(utf8(text), nullptr, false);
    if (message.is_discarded()) {
      return E_INVALIDARG;
    }
    deliver(target_, message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    deliver(target_, json(utf8(text)));
    return S_OK;
  }
  EVENT(WebMessageReceived, messages_)
  STUB(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  STUB(get_BrowserProcessId, UINT32*)
  STUB(get_CanGoBack, BOOL*)
  STUB(get_CanGoForward, BOOL*)
  STUB(GoBack)
  STUB(GoForward)
  STUB(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  STUB(Stop)
  EVENT(NewWindowRequested, new_window_)
  NO_EVENT(DocumentTitleChanged)
  STUB(get_DocumentTitle, LPWSTR*)
  STUB(AddHostObjectToScript, LPCWSTR, VARIANT*)
  STUB(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return S_OK; }
  NO_EVENT(ContainsFullScreenElementChanged)
  STUB(get_ContainsFullScreenElement, BOOL*)
  EVENT(WebResourceRequested, resources_)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          WebResourceContext /*context*/) override {
    filters_.push_back(utf8(uri));
    pause_requests();
    return S_OK;
  }
  STUB(RemoveWebResourceRequestedFilter, LPCWSTR, WebResourceContext)
  EVENT(WindowCloseRequested, close_requested_)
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
  EVENT(FrameCreated, frame_created_)
  EVENT(DownloadStarting, downloads_)

  // Sets the page target up before the host sees it: the domains whose events it needs,
  // the binding and chrome.webview, the documents paused for NavigationStarting, and the
  // frames of other processes attached, each held until it is set up too. `ready` runs once
  // Chromium has answered all of it.
  void prepare(std::function<void(bool)> ready) {
    set_up_documents(session_);
    g_devtools->call(session_, "Target.setAutoAttach",
                     {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    pause_requests(std::move(ready));
  }

  void set_bounds(const RECT& bounds) {
    g_devtools->call(session_, "Emulation.setDeviceMetricsOverride",
                     {{"width", std::max(1L, bounds.right - bounds.left)},
                      {"height", std::max(1L, bounds.bottom - bounds.top)},
                      {"deviceScaleFactor", 0},
                      {"mobile", false}});
  }

  void close() {
    navigation_starting_.clear();
    script_dialogs_.clear();
    process_failed_.clear();
    messages_.clear();
    new_window_.clear();
    resources_.clear();
    close_requested_.clear();
    downloads_.clear();
    frame_created_.clear();
    forget_frames();
    if (forget_sessions()) {
      g_devtools->call("", "Target.closeTarget", {{"targetId", target_}});
    }
  }

  // What Chromium says of this page, on its own session or on one of a frame it attached.
  void event(const std::string& session, const std::string& method, const json& params) {
    // The host may release this view from a handler.
    const dremin::win32::ComRef<WebView> alive = dremin::win32::ComRef<WebView>::retain(this);
    if (method == "Fetch.requestPaused") {
      request_paused(session, params);
    } else if (method == "Runtime.bindingCalled") {
      binding_called(session, params);
    } else if (method == "Runtime.executionContextCreated") {
      const json& context = params.value("context", json::object());
      const json& extra = context.value("auxData", json::object());
      if (extra.value("isDefault", false)) {
        contexts_[{session, context.value("id", 0)}] = extra.value("frameId", std::string{});
      }
    } else if (method == "Runtime.executionContextDestroyed") {
      contexts_.erase({session, params.value("executionContextId", 0)});
    } else if (method == "Runtime.executionContextsCleared") {
      forget_contexts(session);
    } else if (method == "Page.frameAttached") {
      frame_attached(params);
    } else if (method == "Page.frameNavigated") {
      const json& frame = params.value("frame", json::object());
      const std::string id = frame.value("id", std::string{});
      frame_addresses_[id] = frame.value("url", std::string{});
      if (const auto child = frames_.find(id); child != frames_.end()) {
        child->second->named(frame.value("name", std::string{}));
      }
    } else if (method == "Page.frameDetached") {
      frame_detached(params);
    } else if (method == "Page.javascriptDialogOpening") {
      dialog_opening(session, params);
    } else if (method == "Page.windowOpen") {
      window_open(params);
    } else if (method == "Page.downloadWillBegin") {
      download_will_begin(params);
    } else if (method == "Target.attachedToTarget") {
      attached(params);
    } else if (method == "Target.detachedFromTarget") {
      const std::string child = params.value("sessionId", std::string{});
      if (attached_.erase(child) > 0) {
        sessions().erase(child);
        forget_contexts(child);
      }
    } else if (method == "Inspector.targetCrashed") {
      crashed(session);
    }
  }

  // A page target made by Chromium for this page's window.open: closed when the host
  // handled the request without giving a window of its own.
  void opened(const std::string& target) {
    if (popups_to_close_ > 0) {
      --popups_to_close_;
      g_devtools->call("", "Target.closeTarget", {{"targetId", target}});
    }
  }
  [[nodiscard]] const std::string& target() const { return target_; }

  // A message event in the document of `frame`, its data given as data; false when that
  // frame has no document now.
  bool deliver(const std::string& frame, const json& message) {
    json params{{"expression", std::string{kDeliver} + "(" + message.dump() + ")"}};
    if (frame == target_) {
      g_devtools->call(session_, "Runtime.evaluate", std::move(params));
      return true;
    }
    for (const auto& [context, document] : contexts_) {
      if (document == frame) {
        params["contextId"] = context.second;
        g_devtools->call(context.first, "Runtime.evaluate", std::move(params));
        return true;
      }
    }
    std::fprintf(stderr, "chromium runtime: a message for frame %s, which has no document\n",
                 frame_address(frame).c_str());
    return false;
  }

 private:
  ~WebView() override {
    forget_frames();
    forget_sessions();
  }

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

  [[nodiscard]] std::string frame_address(const std::string& frame) const {
    const auto found = frame_addresses_.find(frame);
    return found != frame_addresses_.end() ? found->second : std::string{"about:blank"};
  }

  // What every document of `session` gets: the page's events, the binding, chrome.webview
  // and then the host's scripts, in the order the host added them.
  void set_up_documents(const std::string& session) {
    g_devtools->call(session, "Page.enable", json::object());
    g_devtools->call(session, "Runtime.enable", json::object());
    g_devtools->call(session, "Inspector.enable", json::object());
    g_devtools->call(session, "Runtime.addBinding", {{"name", kPostBinding}});
    g_devtools->call(session, "Page.addScriptToEvaluateOnNewDocument",
                     {{"source", kWebviewScript}});
    if (session != session_) {
      for (const std::string& script : scripts_) {
        g_devtools->call(session, "Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
      }
    }
  }

  // Whether this view still had its page; its sessions are forgotten.
  bool forget_sessions() {
    for (const std::string& child : attached_) {
      sessions().erase(child);
    }
    attached_.clear();
    return sessions().erase(session_) > 0;
  }

  void forget_contexts(const std::string& session) {
    for (auto at = contexts_.begin(); at != contexts_.end();) {
      at = at->first.first == session ? contexts_.erase(at) : std::next(at);
    }
  }

  void forget_frames() {
    for (auto& [id, frame] : std::exchange(frames_, {})) {
      frame->destroyed();
    }
  }

  // A child frame of the top-level document: announced before its document runs anything.
  void frame_attached(const json& params) {
    const std::string id = params.value("frameId", std::string{});
    if (params.value("parentFrameId", std::string{}) != target_ || frames_.contains(id)) {
      return;
    }
    auto frame = dremin::win32::ComRef<Frame>::adopt(new Frame(this, id));
    frames_.emplace(id, frame);
    auto* args = new FrameCreatedArgs(frame.get());
    frame_created_.raise(static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }

  // A frame that moves to another process is detached from its old one ("swap") and lives on.
  void frame_detached(const json& params) {
    if (params.value("reason", std::string{"remove"}) == "swap") {
      return;
    }
    const std::string id = params.value("frameId", std::string{});
    frame_addresses_.erase(id);
    if (const auto child = frames_.find(id); child != frames_.end()) {
      const dremin::win32::ComRef<Frame> frame = child->second;
      frames_.erase(child);
      frame->destroyed();
    }
  }

  // A frame of another process (or a worker) that Chromium attached and holds until it is let
  // run: a frame's documents are set up as the page's are first.
  void attached(const json& params) {
    const std::string child = params.value("sessionId", std::string{});
    const json& target = params.value("targetInfo", json::object());
    if (target.value("type", std::string{}) == "iframe") {
      attached_.insert(child);
      sessions()[child] = this;
      set_up_documents(child);
    }
    if (params.value("waitingForDebugger", false)) {
      g_devtools->call(child, "Runtime.runIfWaitingForDebugger", json::object());
    }
  }

  // The page's renderer ended, and its frames with it; or only that of a frame of another
  // process.
  void crashed(const std::string& session) {
    const bool page = session == session_;
    if (page) {
      forget_contexts(session_);
      forget_frames();
    }
    auto* args = new FailedArgs(page ? kRenderProcessExited : kFrameRenderProcessExited);
    process_failed_.raise(static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }

  void dialog_opening(const std::string& session, const json& params) {
    auto* args = new DialogArgs(session, params.value("url", std::string{}),
                                dialog_kind(params.value("type", std::string{})),
                                params.value("message", std::string{}),
                                params.value("defaultPrompt", std::string{}));
    script_dialogs_.raise(static_cast<ICoreWebView2*>(this), args);
    args->handlers_ran();
    args->Release();
  }

  void window_open(const json& params) {
    auto* args =
        new NewWindowArgs(params.value("url", std::string{}), params.value("userGesture", false));
    new_window_.raise(static_cast<ICoreWebView2*>(this), args);
    if (args->handled()) {
      ++popups_to_close_;  // Chromium announces its target right after this event
    }
    args->Release();
  }

  void download_will_begin(const json& params) {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    auto* args = new DownloadArgs(
        params.value("url", std::string{}),
        std::wstring{folder} + wide(params.value("suggestedFilename", std::string{"download"})));
    downloads_.raise(static_cast<ICoreWebView2*>(this), args);
    args->handlers_ran();
    args->Release();
  }

  // Documents are paused for NavigationStarting, and everything the host's filters match
  // for WebResourceRequested.
  void pause_requests(std::function<void(bool)> done = {}) {
    json patterns = json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}}});
    for (const std::string& filter : filters_) {
      patterns.push_back({{"urlPattern", filter}});
    }
    g_devtools->call(session_, "Fetch.enable", {{"patterns", patterns}},
                     [done = std::move(done)](const json* result, const std::string& error) {
                       if (result == nullptr) {
                         std::fprintf(stderr, "chromium runtime: Fetch.enable: %s\n",
                                      error.c_str());
                       }
                       if (done) {
                         done(result != nullptr);
                       }
                     });
  }

  [[nodiscard]] bool filtered(const std::string& address) const {
    for (const std::string& filter : filters_) {
      if (glob_matches(filter, address)) {
        return true;
      }
    }
    return false;
  }

  // The top-level document starting to load: NavigationStarting; whether the host cancelled.
  bool navigation_cancelled(const std::string& address, bool redirected) {
    auto* args = new NavigationArgs(address, redirected);
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args);
    const bool cancelled = args->cancelled();
    args->Release();
    return cancelled;
  }

  void request_paused(const std::string& session, const json& params) {
    const std::string id = params.value("requestId", std::string{});
    const json& request = params.value("request", json::object());
    const std::string address = request.value("url", std::string{});
    if (session != session_) {
      g_devtools->call(session, "Fetch.continueRequest", {{"requestId", id}});
      return;
    }
    if (params.value("resourceType", std::string{}) == "Document" &&
        params.value("frameId", std::string{}) == target_) {
      if (navigation_cancelled(address, params.contains("redirectedRequestId"))) {
        g_devtools->call(session_, "Fetch.failRequest",
                         {{"requestId", id}, {"errorReason", "Aborted"}});
        return;
      }
    }
    if (!filtered(address)) {
      g_devtools->call(session_, "Fetch.continueRequest", {{"requestId", id}});
      return;
    }
    auto* args =
        new ResourceArgs(session_, id, address, request.value("method", std::string{"GET"}));
    resources_.raise(static_cast<ICoreWebView2*>(this), args);
    args->handlers_ran();
    args->Release();
  }

  // A message from chrome.webview.postMessage, to the listeners of the document that posted
  // it: the top-level one's, or its frame's. A frame within a frame is not announced, so its
  // messages have no listener.
  void binding_called(const std::string& session, const json& params) {
    if (params.value("name", std::string{}) != kPostBinding) {
      return;
    }
    const auto context = contexts_.find({session, params.value("executionContextId", 0)});
    if (context == contexts_.end()) {
      return;
    }
    const std::string frame = context->second;
    const auto child = frames_.find(frame);
    if (frame != target_ && child == frames_.end()) {
      std::fprintf(stderr, "chromium runtime: a message of frame %s has no listener\n",
                   frame_address(frame).c_str());
      return;
    }
    auto* args = new MessageArgs(frame_address(frame), params.value("payload", std::string{}));
    if (frame == target_) {
      messages_.raise(static_cast<ICoreWebView2*>(this), args);
    } else {
      const dremin::win32::ComRef<Frame> listener = child->second;
      listener->received(args);
    }
    args->Release();
  }

  std::string target_;
  std::string session_;
  std::vector<std::string> filters_;
  std::vector<std::string> scripts_;  // the host's, for the documents of frames attached later
  // Each document's default execution context, by session and id: the frame it belongs to.
  std::map<std::pair<std::string, int>, std::string> contexts_;
  std::map<std::string, std::string> frame_addresses_;
  std::map<std::string, dremin::win32::ComRef<Frame>> frames_;
  std::set<std::string> attached_;  // the sessions of frames of other processes
  int popups_to_close_ = 0;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialogs_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
  Handlers<ICoreWebView2FrameCreatedEventHandler> frame_created_;
};

HRESULT STDMETHODCALLTYPE Frame::PostWebMessageAsJson(LPCWSTR text) {
  const json message = json::parse(utf8(text), nullptr, false);
  if (message.is_discarded()) {
    return E_INVALIDARG;
  }
  return owner_ != nullptr && owner_->deliver(id_, message)
             ? S_OK
             : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT STDMETHODCALLTYPE Frame::PostWebMessageAsString(LPCWSTR text) {
  return owner_ != nullptr && owner_->deliver(id_, json(utf8(text)))
             ? S_OK
             : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(WebView* webview)
      : webview_(dremin::win32::ComRef<WebView>::retain(webview)) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    webview_->set_bounds(bounds);
    return S_OK;
  }
  STUB(get_ZoomFactor, double*)
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double /*factor*/) override { return S_OK; }
  NO_EVENT(ZoomFactorChanged)
  STUB(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason /*reason*/) override { return S_OK; }
  NO_EVENT(MoveFocusRequested)
  NO_EVENT(GotFocus)
  NO_EVENT(LostFocus)
  // The page's keys stay in Chromium: this runtime raises no accelerator events.
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return S_OK;
  }
  STUB(get_ParentWindow, HWND*)
  STUB(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    webview_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    webview_->AddRef();
    *webview = webview_.get();
    return S_OK;
  }

 private:
  dremin::win32::ComRef<WebView> webview_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  // A new page target, attached in a session of its own and prepared, then handed over.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND /*parent*/, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    auto done =
        dremin::win32::ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(h);
    g_devtools->call(
        "", "Target.createTarget", {{"url", "about:blank"}},
        [done](const json* created, const std::string& error) {
          if (created == nullptr) {
            std::fprintf(stderr, "chromium runtime: no page: %s\n", error.c_str());
            done->Invoke(E_FAIL, nullptr);
            return;
          }
          const std::string target = created->value("targetId", std::string{});
          g_devtools->call(
              "", "Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
              [done, target](const json* attached, const std::string& why) {
                if (attached == nullptr) {
                  std::fprintf(stderr, "chromium runtime: cannot attach: %s\n", why.c_str());
                  done->Invoke(E_FAIL, nullptr);
                  return;
                }
                auto webview = dremin::win32::ComRef<WebView>::adopt(
                    new WebView(target, attached->value("sessionId", std::string{})));
                webview->prepare([done, webview](bool prepared) {
                  if (!prepared) {
                    done->Invoke(E_FAIL, nullptr);
                    return;
                  }
                  auto controller =
                      dremin::win32::ComRef<Controller>::adopt(new Controller(webview.get()));
                  done->Invoke(S_OK, controller.get());
                });
              });
        });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    *response = new Response(content, status, reason, headers);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = co_string(L"chromium");
    return S_OK;
  }
  NO_EVENT(NewBrowserVersionAvailable)
};

// A page target that a page opened goes to the view of its opener.
void popup_created(const json& target) {
  const std::string opener = target.value("openerId", std::string{});
  if (opener.empty() || target.value("type", std::string{}) != "page") {
    return;
  }
  for (const auto& [session, webview] : sessions()) {
    if (webview->target() == opener) {
      webview->opened(target.value("targetId", std::string{}));
      return;
    }
  }
}

// The runtime lets a document frame or fetch a loopback or private address, as it lets any
// other. This Chromium asks the user first (denied when headless), and a document answered
// through Fetch.fulfillRequest has no address of its own, so it counts as public: a frame of a
// loopback server in the app's page would load an error page instead, and no script of it
// would run. Each kind is set on its own (Browser.grantPermissions would deny all others), for
// a Chromium that does not know the other.
void allow_local_network() {
  static constexpr std::array<const char*, 2> kKinds{"loopback-network", "local-network"};
  for (const char* kind : kKinds) {
    g_devtools->call(
        "", "Browser.setPermission", {{"permission", {{"name", kind}}}, {"setting", "granted"}},
        [kind](const json* set, const std::string& error) {
          if (set == nullptr) {
            std::fprintf(stderr, "chromium runtime: cannot allow %s: %s\n", kind, error.c_str());
          }
        });
  }
}

std::string environment_variable(const char* name) {
  char buffer[2048];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string{};
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL /*flag*/, int /*runtime_type*/, PCWSTR /*user_data_folder*/, IUnknown* /*options*/,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (g_devtools == nullptr) {
    std::string why;
    g_devtools = CdpConnection::open(environment_variable("DREMIN_CHROMIUM_DEVTOOLS"), why);
    if (g_devtools == nullptr) {
      std::fprintf(stderr, "chromium runtime: %s\n", why.c_str());
      return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
    }
    g_devtools->on_event(
        [](const std::string& session, const std::string& method, const json& params) {
          if (const auto found = sessions().find(session); found != sessions().end()) {
            found->second->event(session, method, params);
          } else if (session.empty() && method == "Target.targetCreated") {
            popup_created(params.value("targetInfo", json::object()));
          }
        });
    // New windows are seen as targets with an opener; downloads are reported and none saved.
    g_devtools->call("", "Target.setDiscoverTargets", {{"discover", true}});
    g_devtools->call("", "Browser.setDownloadBehavior",
                     {{"behavior", "deny"}, {"eventsEnabled", true}});
    allow_local_network();
  }
  // Completed from the message loop, as the runtime does: once the browser has answered.
  auto done =
      dremin::win32::ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(
          handler);
  g_devtools->call("", "Browser.getVersion", json::object(),
                   [done](const json* version, const std::string& /*error*/) {
                     if (version == nullptr) {
                       done->Invoke(E_FAIL, nullptr);
                       return;
                     }
                     auto environment =
                         dremin::win32::ComRef<Environment>::adopt(new Environment());
                     done->Invoke(S_OK, environment.get());
                   });
  return S_OK;
}
