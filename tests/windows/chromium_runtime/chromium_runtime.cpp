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
//
// A frame's own messages have no listener here: they are dropped, as the runtime drops them
// for a host that listens to no frame. What the host never calls answers E_NOTIMPL.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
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
using runtime_support::utf8;
using runtime_support::wide;

using chromium_runtime::CdpConnection;

std::string utf8(LPCWSTR text) {
  return text != nullptr ? utf8(std::wstring_view{text}) : std::string{};
}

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

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Response(std::string body, int status, std::string reason, std::string headers)
      : body_(std::move(body)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}

  // Fetch.fulfillRequest's parameters for the request `id`.
  [[nodiscard]] json fulfilment(const std::string& id) const {
    json params{{"requestId", id},
                {"responseCode", status_},
                {"responseHeaders", header_list(headers_)},
                {"body", base64(body_)}};
    if (!reason_.empty()) {
      params["responsePhrase"] = reason_;
    }
    return params;
  }

  STUB(get_Content, IStream**)
  STUB(put_Content, IStream*)
  STUB(get_Headers, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  STUB(put_StatusCode, int)
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    *reason = co_string(wide(reason_));
    return S_OK;
  }
  STUB(put_ReasonPhrase, LPCWSTR)

 private:
  std::string body_;
  int status_;
  std::string reason_;
  std::string headers_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method) : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(wide(uri_));
    return S_OK;
  }
  STUB(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_string(wide(method_));
    return S_OK;
  }
  STUB(put_Method, LPCWSTR)
  STUB(get_Content, IStream**)
  STUB(put_Content, IStream*)
  STUB(get_Headers, IUnknown**)

 private:
  std::string uri_;
  std::string method_;
};

// One paused request of the host's filters: answered once its handlers have run and every
// deferral they took is complete, with the response they put, or let through without one.
class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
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
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) override {
    *context = kWebResourceContextAll;
    return S_OK;
  }

  void handlers_ran() {
    handlers_ran_ = true;
    answer_when_due();
  }
  void deferral_completed() {
    --open_deferrals_;
    answer_when_due();
  }

 private:
  void answer_when_due() {
    if (!handlers_ran_ || open_deferrals_ > 0 || answered_) {
      return;
    }
    answered_ = true;
    if (response_) {
      g_devtools->call(session_, "Fetch.fulfillRequest", response_->fulfilment(id_));
    } else {
      g_devtools->call(session_, "Fetch.continueRequest", {{"requestId", id_}});
    }
  }

  std::string session_;
  std::string id_;
  dremin::win32::ComRef<Request> request_;
  dremin::win32::ComRef<Response> response_;
  int open_deferrals_ = 0;
  bool handlers_ran_ = false;
  bool answered_ = false;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(ResourceArgs* args)
      : args_(dremin::win32::ComRef<ResourceArgs>::retain(args)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (args_) {
      std::exchange(args_, {})->deferral_completed();
    }
    return S_OK;
  }

 private:
  dremin::win32::ComRef<ResourceArgs> args_;
};

HRESULT STDMETHODCALLTYPE ResourceArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ++open_deferrals_;
  *deferral = new Deferral(this);
  return S_OK;
}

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
  STUB(NavigateToString, LPCWSTR)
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
    deliver(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    deliver(json(utf8(text)));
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
  // Frames are not announced yet: the host then hears no frame's messages.
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return S_OK; }
  EVENT(DownloadStarting, downloads_)

  // Sets the page target up before the host sees it: the domains whose events it needs,
  // the binding and chrome.webview, and the documents paused for NavigationStarting. `ready`
  // runs once Chromium has answered all of it.
  void prepare(std::function<void(bool)> ready) {
    g_devtools->call(session_, "Page.enable", json::object());
    g_devtools->call(session_, "Runtime.enable", json::object());
    g_devtools->call(session_, "Runtime.addBinding", {{"name", kPostBinding}});
    g_devtools->call(session_, "Page.addScriptToEvaluateOnNewDocument",
                     {{"source", kWebviewScript}});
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
    if (sessions().erase(session_) > 0) {
      g_devtools->call("", "Target.closeTarget", {{"targetId", target_}});
    }
  }

  void event(const std::string& method, const json& params) {
    // The host may release this view from a handler.
    const dremin::win32::ComRef<WebView> alive = dremin::win32::ComRef<WebView>::retain(this);
    if (method == "Fetch.requestPaused") {
      request_paused(params);
    } else if (method == "Runtime.bindingCalled") {
      binding_called(params);
    } else if (method == "Runtime.executionContextCreated") {
      const json& context = params.value("context", json::object());
      const json& extra = context.value("auxData", json::object());
      if (extra.value("isDefault", false)) {
        context_frames_[context.value("id", 0)] = extra.value("frameId", std::string{});
      }
    } else if (method == "Runtime.executionContextDestroyed") {
      context_frames_.erase(params.value("executionContextId", 0));
    } else if (method == "Runtime.executionContextsCleared") {
      context_frames_.clear();
    } else if (method == "Page.frameNavigated") {
      const json& frame = params.value("frame", json::object());
      frame_addresses_[frame.value("id", std::string{})] = frame.value("url", std::string{});
    } else if (method == "Page.frameDetached") {
      frame_addresses_.erase(params.value("frameId", std::string{}));
    } else if (method == "Inspector.targetCrashed") {
      auto* args = new FailedArgs(kRenderProcessExited);
      process_failed_.raise(static_cast<ICoreWebView2*>(this), args);
      args->Release();
    }
  }

 private:
  ~WebView() override { sessions().erase(session_); }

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

  void request_paused(const json& params) {
    const std::string id = params.value("requestId", std::string{});
    const json& request = params.value("request", json::object());
    const std::string address = request.value("url", std::string{});
    if (params.value("resourceType", std::string{}) == "Document" &&
        params.value("frameId", std::string{}) == target_) {
      auto* args = new NavigationArgs(address, params.contains("redirectedRequestId"));
      navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args);
      const bool cancelled = args->cancelled();
      args->Release();
      if (cancelled) {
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

  // A message from chrome.webview.postMessage: the top-level document's goes to the host; a
  // frame's has no listener.
  void binding_called(const json& params) {
    if (params.value("name", std::string{}) != kPostBinding) {
      return;
    }
    const auto context = context_frames_.find(params.value("executionContextId", 0));
    if (context == context_frames_.end()) {
      return;
    }
    if (context->second != target_) {
      std::fprintf(stderr, "chromium runtime: a message of frame %s has no listener\n",
                   frame_address(context->second).c_str());
      return;
    }
    auto* args = new MessageArgs(frame_address(target_), params.value("payload", std::string{}));
    messages_.raise(static_cast<ICoreWebView2*>(this), args);
    args->Release();
  }

  // A message event in the top-level document, its data given as data.
  void deliver(const json& message) {
    g_devtools->call(session_, "Runtime.evaluate",
                     {{"expression", std::string{kDeliver} + "(" + message.dump() + ")"}});
  }

  std::string target_;
  std::string session_;
  std::vector<std::string> filters_;
  std::map<int, std::string> context_frames_;
  std::map<std::string, std::string> frame_addresses_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialogs_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
};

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
  NO_EVENT(AcceleratorKeyPressed)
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
  // The body is copied now; the host's stream is not kept.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    std::string body;
    if (content != nullptr) {
      LARGE_INTEGER start{};
      content->Seek(start, STREAM_SEEK_SET, nullptr);
      char buffer[65536];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) {
        body.append(buffer, got);
      }
    }
    *response = new Response(std::move(body), status, utf8(reason), utf8(headers));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = co_string(L"chromium");
    return S_OK;
  }
  NO_EVENT(NewBrowserVersionAvailable)
};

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
            found->second->event(method, params);
          }
        });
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
