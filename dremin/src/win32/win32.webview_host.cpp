#include "win32/win32.webview_host.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "core/bridge_protocol.hpp"
#include "core/dev_server.hpp"
#include "core/event_bus.hpp"
#include "core/stopped_page.hpp"
#include "dremin/assets.hpp"
#include "dremin/log.hpp"
#include "dremin/main_thread.hpp"
#include "dremin/page.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/kBridgeWebview2.hpp"
#include "dremin/url.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview2.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

std::string hresult_text(HRESULT result) {
  return system_message(static_cast<unsigned long>(result));
}

// The page scripts reach documents of the application's origins only, as on Linux (the local
// one, and the development server's in a development run): the runtime adds a script to every
// document it creates, so each one checks the document's origin first. The security origin
// too: a sandboxed frame showing a page of the local origin has the opaque origin "null" and
// gets no bridge at all.
std::string for_local_documents(const Application& app, std::string_view script) {
  const auto of = [](std::string_view origin) {
    const std::string text = nlohmann::json(origin).dump();
    return "location.origin === " + text + " && self.origin === " + text;
  };
  const auto& dev_server = app.dev_server();
  std::string guarded = "if (" + of(kWebview2Origin) +
                        (dev_server ? " || " + of(dev_server->origin) : std::string{}) + ") {\n";
  guarded.append(script);
  guarded += "\n}\n";
  return guarded;
}

// "scheme://host[:port]" of an address the engine reports; "" when it has none.
std::string origin_of(std::string_view address) {
  auto url = Url::parse(address);
  return url ? url.value().origin() : std::string{};
}

bool is_local_address(std::string_view address) {
  return origin_of(address) == kWebview2Origin;
}

// JSON text of `text`, with what is not UTF-8 replaced.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string{text})
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The token a document's forwarder names it by: hexadecimal digits, or "" for none.
std::string frame_token_of(const nlohmann::json& envelope) {
  const auto field = envelope.find("frame");
  if (field == envelope.end() || !field->is_string()) {
    return {};
  }
  const auto& token = field->get_ref<const std::string&>();
  constexpr std::size_t kLongestToken = 64;
  return token.size() <= kLongestToken &&
                 token.find_first_not_of("0123456789abcdef") == std::string::npos
             ? token
             : std::string{};
}

// The full paths of the files handed over with a message, in order; none when anything else
// came, or nothing.
std::optional<std::vector<std::string>> handed_over_paths(
    ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto with_objects = ComRef<ICoreWebView2WebMessageReceivedEventArgs>::retain(args)
                          .query<ICoreWebView2WebMessageReceivedEventArgs2>();
  ComRef<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects ||
      FAILED(objects->get_Count(&count)) || count == 0) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (UINT32 index = 0; index < count; ++index) {
    ComRef<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(index, object.put())) || !object) {
      return std::nullopt;
    }
    auto file = object.query<ICoreWebView2File>();
    CoString path;
    if (!file || FAILED(file->get_Path(path.put())) || path.view().empty()) {
      return std::nullopt;
    }
    paths.push_back(narrow(path.view()));
  }
  return paths;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return status >= 500 ? "Internal Server Error" : "OK";
  }
}

// The headers as the runtime takes them: one "Name: value" line each, in order.
std::wstring header_lines(const AssetResponse& answer) {
  std::string lines;
  for (const auto& [name, value] : answer.headers) {
    if (!lines.empty()) {
      lines += "\r\n";
    }
    lines += name + ": " + value;
  }
  return widen(lines);
}

// The answer when the shell itself fails to make one.
AssetResponse failed_answer(std::string_view why) {
  AssetResponse answer;
  answer.status = 500;
  answer.headers = {{"Access-Control-Allow-Origin", std::string{kWebview2Origin}},
                    {"Content-Type", "text/plain"}};
  answer.body.assign(why.begin(), why.end());
  return answer;
}

// Hands `answer` to the request; every request of the local origin gets exactly one.
void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args, const AssetResponse& answer) {
  const auto size = static_cast<UINT>(answer.body.size());
  // The memory stream copies the body and may be read from the runtime's own threads.
  auto stream = ComRef<IStream>::adopt(SHCreateMemStream(answer.body.data(), size));
  const std::wstring reason = widen(reason_phrase(answer.status));
  const std::wstring headers = header_lines(answer);
  ComRef<ICoreWebView2WebResourceResponse> response;
  HRESULT result =
      stream ? environment->CreateWebResourceResponse(stream.get(), answer.status, reason.c_str(),
                                                      headers.c_str(), response.put())
             : E_OUTOFMEMORY;
  if (FAILED(result)) {
    std::fprintf(stderr, "dremin: cannot answer a request of the local origin: %s\n",
                 hresult_text(result).c_str());
    // Still answered: an empty error response, so the request never goes to the network.
    result = environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"",
                                                    response.put());
  }
  if (SUCCEEDED(result)) {
    args->put_Response(response.get());
  }
}

}  // namespace

// ---- the environment ----

Status Webview2Environment::start(const std::wstring& dll, const std::wstring& user_data_folder,
                                  std::string app_name) {
  // Never freed: the runtime's objects live as long as the process.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return Error{"cannot load the WebView2 Runtime (" + narrow(dll) +
                 "): " + system_message(GetLastError())};
  }
  // GetProcAddress returns a generic function pointer; the signature is the runtime's.
  const auto entry = reinterpret_cast<CreateEnvironmentEntry>(
      reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentEntry)));
  if (entry == nullptr) {
    return Error{"the WebView2 Runtime (" + narrow(dll) + ") has no " + kCreateEnvironmentEntry};
  }
  entry_ = entry;
  user_data_folder_ = user_data_folder;
  app_name_ = std::move(app_name);
  if (const HRESULT result = request(); FAILED(result)) {
    return Error{"cannot start the WebView2 Runtime: " + hresult_text(result)};
  }
  started_ = true;
  return Done{};
}

HRESULT Webview2Environment::request() {
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* environment) {
        created(result, environment);
        return S_OK;
      });
  return entry_(TRUE, 0, user_data_folder_.c_str(), nullptr, handler.get());
}

void Webview2Environment::created(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    const HRESULT failure = FAILED(result) ? result : E_POINTER;
    const EngineStartFailure kind = engine_start_failure_of(failure);
    if (const auto wait = retry_engine_start_after(++failures_, kind)) {
      log(LogLevel::Warning,
          "the WebView2 environment did not start (" + hresult_text(failure) + "); trying again");
      try_engine_start_later(*wait, [this] {
        if (const HRESULT again = request(); FAILED(again)) {
          created(again, nullptr);
        }
      });
      return;
    }
    give_up_engine_start(app_name_, kind, "cannot create the WebView2 environment", failure);
  }
  environment_ = ComRef<ICoreWebView2Environment>::retain(environment);
  for (Ready& ready : std::exchange(waiting_, {})) {
    ready(environment_.get());
  }
}

void Webview2Environment::when_ready(Ready ready) {
  if (environment_) {
    ready(environment_.get());
  } else {
    waiting_.push_back(std::move(ready));
  }
}

// ---- one window's web view ----

WebviewHost::WebviewHost(Application& app, HWND parent, WindowConfig config)
    : app_(app),
      parent_(parent),
      config_(std::move(config)),
      navigation_(app, config_.label, start_address()),
      dialogs_(std::make_shared<PageDialogs>(PageDialogs{.app_name = widen(app.package().name),
                                                         .owner = GetAncestor(parent, GA_ROOT),
                                                         .gate = {}})) {
  // The forwarder first, then the page scripts in the order the core gives them.
  scripts_.push_back(for_local_documents(app, app.forwarder_from(scripts::kBridgeWebview2)));
  for (const std::string& script : app.page_scripts()) {
    scripts_.push_back(for_local_documents(app, script));
  }
}

void WebviewHost::attach(Webview2Environment& environment) {
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  environment.when_ready([weak](ICoreWebView2Environment* ready) {
    auto self = weak.lock();
    if (!self || self->closed_) {
      return;
    }
    self->environment_ = ComRef<ICoreWebView2Environment>::retain(ready);
    self->create_controller();
  });
}

void WebviewHost::create_controller() {
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak](HRESULT result, ICoreWebView2Controller* controller) {
        if (auto host = weak.lock()) {
          host->controller_created(result, controller);
        }
        return S_OK;
      });
  if (const HRESULT result = environment_->CreateCoreWebView2Controller(parent_, handler.get());
      FAILED(result)) {
    controller_failed(result);
  }
}

void WebviewHost::controller_failed(HRESULT result) {
  const EngineStartFailure kind = engine_start_failure_of(result);
  if (const auto wait = retry_engine_start_after(++controller_failures_, kind)) {
    log(LogLevel::Warning, "the web view of window " + config_.label + " did not start (" +
                               hresult_text(result) + "); trying again");
    std::weak_ptr<WebviewHost> weak = weak_from_this();
    try_engine_start_later(*wait, [weak] {
      if (auto self = weak.lock(); self && !self->closed_) {
        self->create_controller();
      }
    });
    return;
  }
  give_up_engine_start(app_.package().name, kind,
                       "cannot create the web view of window " + config_.label, result);
}

void WebviewHost::controller_created(HRESULT result, ICoreWebView2Controller* controller) {
  if (closed_) {
    if (controller != nullptr) {
      controller->Close();
    }
    return;
  }
  if (FAILED(result) || controller == nullptr) {
    controller_failed(FAILED(result) ? result : E_POINTER);
    return;
  }
  controller_ = ComRef<ICoreWebView2Controller>::retain(controller);
  if (const HRESULT got = controller_->get_CoreWebView2(webview_.put()); FAILED(got) || !webview_) {
    fatal("cannot reach the web view of window " + config_.label + ": " + hresult_text(got));
  }
  fit();
  // The window was activated before its web view existed: the focus goes in now.
  if (GetActiveWindow() == GetAncestor(parent_, GA_ROOT)) {
    take_focus();
  }
  apply_settings();
  add_handlers();
  add_scripts();
}

void WebviewHost::apply_settings() {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(webview_->get_Settings(settings.put())) || !settings) {
    return;
  }
  settings->put_IsScriptEnabled(config_.javascriptDisabled ? FALSE : TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(devtools_enabled() ? TRUE : FALSE);
  // The default context menu stays, as WebKitGTK's does; zoom keys only when asked for.
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsZoomControlEnabled(config_.zoomHotkeysEnabled ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // A runtime older than the switch keeps its browser keys.
  if (auto keys = settings.query<ICoreWebView2Settings3>()) {
    keys->put_AreBrowserAcceleratorKeysEnabled(browser_keys_on(devtools_enabled()) ? TRUE : FALSE);
  }
  guard_script_dialogs(webview_.get(), settings.get(), dialogs_);
}

void WebviewHost::add_handlers() {
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  EventRegistrationToken token{};

  // Every address of the local origin, and nothing else.
  const std::wstring filter = widen(std::string{kWebview2Origin} + "/*");
  webview_->AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll);
  webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [weak](ICoreWebView2* /*sender*/, ICoreWebView2WebResourceRequestedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_resource_requested(args) : S_OK;
          })
          .get(),
      &token);

  // Only the top-level document's messages arrive here; each frame has a channel of its own,
  // heard from its creation on.
  webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [weak](ICoreWebView2* /*sender*/, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_message(args, kTopChannel) : S_OK;
          })
          .get(),
      &token);
  // A runtime without frames (older than ICoreWebView2_4) has no bridge in them either.
  if (auto with_frames = webview_.query<ICoreWebView2_4>()) {
    with_frames->add_FrameCreated(
        make_handler<ICoreWebView2FrameCreatedEventHandler>(
            [weak](ICoreWebView2* /*sender*/, ICoreWebView2FrameCreatedEventArgs* args) {
              ComRef<ICoreWebView2Frame> frame;
              if (auto self = weak.lock();
                  self && SUCCEEDED(args->get_Frame(frame.put())) && frame) {
                self->watch_frame(frame.get());
              }
              return S_OK;
            })
            .get(),
        &token);
  }

  // The main frame stays on the application's origins. A page that starts loading another
  // document: the core forgets what the old one set up, and its dialogs start afresh. A
  // dropped file or link is a navigation like any other here, so it never replaces the page.
  webview_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [weak](ICoreWebView2* /*sender*/, ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto self = weak.lock(); self && self->navigation_.admit(args)) {
              self->dialogs_->forget_page();
              self->unresponsive_reported_ = false;
              // Every document of the page goes, and the scripts running in it with it.
              self->documents_.clear();
              self->end_scripts("the page was left before the script finished");
              self->app_.page_load_started(self->config_.label);
            }
            return S_OK;
          })
          .get(),
      &token);

  guard_downloads(app_, webview_.get(), GetAncestor(parent_, GA_ROOT));

  // New windows are not opened, as on Linux; links that ask for one go to the opener through
  // its page script.
  webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2* /*sender*/, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);

  webview_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>(
          [weak](ICoreWebView2* /*sender*/, ICoreWebView2ProcessFailedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_process_failed(args) : S_OK;
          })
          .get(),
      &token);

  // The page asked to close its view (window.close()).
  const HWND parent = parent_;
  webview_->add_WindowCloseRequested(
      make_handler<ICoreWebView2WindowCloseRequestedEventHandler>([parent](
                                                                      ICoreWebView2* /*sender*/,
                                                                      IUnknown* /*args*/) {
        PostMessageW(parent, WM_CLOSE, 0, 0);
        return S_OK;
      }).get(),
      &token);
}

void WebviewHost::add_scripts() {
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  scripts_pending_ = scripts_.size();
  if (scripts_pending_ == 0) {
    navigate();
    return;
  }
  for (const std::string& text : scripts_) {
    const std::wstring script = widen(text);
    auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [weak](HRESULT result, LPCWSTR /*id*/) {
          if (auto self = weak.lock()) {
            self->script_added(result);
          }
          return S_OK;
        });
    if (const HRESULT result =
            webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler.get());
        FAILED(result)) {
      fatal("cannot add the page scripts of window " + config_.label + ": " + hresult_text(result));
    }
  }
}

void WebviewHost::script_added(HRESULT result) {
  // The window closed meanwhile: the runtime may fail what was pending, and nothing waits.
  if (closed_) {
    return;
  }
  if (FAILED(result)) {
    fatal("cannot add the page scripts of window " + config_.label + ": " + hresult_text(result));
  }
  if (scripts_pending_ > 0 && --scripts_pending_ == 0) {
    navigate();
  }
}

std::string WebviewHost::start_address() const {
  return app_.start_address(config_);
}

void WebviewHost::navigate() {
  const std::string address = start_address();
  navigated_ = true;
  apply_visibility();
  if (const HRESULT result = webview_->Navigate(widen(address).c_str()); FAILED(result)) {
    fatal("cannot load " + address + ": " + hresult_text(result));
  }
}

// ---- the local origin's answers, made off the UI thread ----

// One request on its way: a worker of the system's thread pool fills `answer` from the
// address; the UI thread hands it to the request and completes the deferral. The runtime's
// objects are only ever touched, and released, on the UI thread.
struct WebviewHost::PendingAnswer {
  std::weak_ptr<WebviewHost> host;
  const Application* app;
  std::string address;
  ComRef<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComRef<ICoreWebView2Deferral> deferral;
  AssetResponse answer;

  // On the UI thread. A window that is gone by now gets no response; its request is
  // completed all the same.
  void finish() {
    if (auto self = host.lock(); self && !self->closed_ && self->environment_) {
      respond(self->environment_.get(), args.get(), answer);
    }
    deferral->Complete();
  }
};

namespace {

using Pending = std::unique_ptr<WebviewHost::PendingAnswer>;

// On a worker thread: the bundle and the configuration are immutable and the answer writes
// only this request's own, so requests are decoded side by side without a lock, and a large
// file never holds up the UI thread.
void CALLBACK answer_on_worker(PTP_CALLBACK_INSTANCE /*instance*/, void* data) {
  Pending pending{static_cast<WebviewHost::PendingAnswer*>(data)};
  try {
    pending->answer = answer_asset_request(*pending->app->context().assets, pending->address,
                                           kWebview2Origin, pending->app->config().security);
  } catch (const std::exception& error) {
    pending->answer = failed_answer(std::string{"cannot answer the request: "} + error.what());
  } catch (...) {
    pending->answer = failed_answer("cannot answer the request");
  }
  // Handed to the UI thread through the same queue as every other piece of work posted to
  // it, so answers arrive in the order they were finished.
  dispatch([shared = std::shared_ptr<WebviewHost::PendingAnswer>(std::move(pending))] {
    shared->finish();
  });
}

}  // namespace

HRESULT WebviewHost::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
    respond(environment_.get(), args, failed_answer("cannot read the request"));
    return S_OK;
  }
  const std::string address = narrow(uri.view());
  // Only the local origin is the shell's to answer; anything else is the engine's business.
  if (!is_local_address(address)) {
    return S_OK;
  }
  // The answer is made on a worker and handed to the request later, on this thread; the
  // deferral holds the request open until then.
  auto pending = std::make_unique<PendingAnswer>(
      PendingAnswer{.host = weak_from_this(),
                    .app = &app_,
                    .address = address,
                    .args = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::retain(args),
                    .deferral = {},
                    .answer = {}});
  if (SUCCEEDED(args->GetDeferral(pending->deferral.put())) && pending->deferral) {
    if (TrySubmitThreadpoolCallback(answer_on_worker, pending.get(), nullptr) != FALSE) {
      pending.release();  // NOLINT(bugprone-unused-return-value): the worker owns it now
      return S_OK;
    }
  }
  // No worker to be had: answered here and now.
  try {
    pending->answer = answer_asset_request(*app_.context().assets, address, kWebview2Origin,
                                           app_.config().security);
  } catch (const std::exception& error) {
    pending->answer = failed_answer(std::string{"cannot answer the request: "} + error.what());
  }
  respond(environment_.get(), args, pending->answer);
  if (pending->deferral) {
    pending->deferral->Complete();
  }
  return S_OK;
}

HRESULT WebviewHost::on_message(ICoreWebView2WebMessageReceivedEventArgs* args,
                                std::uint64_t channel) {
  // The calling document as the engine knows it; nothing in the message says where it is from.
  // The forwarder lives in documents of the application's origins only, top-level or framed.
  CoString source;
  args->get_Source(source.put());
  const std::string origin = origin_of(narrow(source.view()));
  if (!app_.is_own_origin(origin)) {
    report_dropped_call("a message from another origin (" + origin + ")");
    return S_OK;
  }
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put())) || text.empty()) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  const nlohmann::json envelope = nlohmann::json::parse(narrow(text.view()), nullptr, false);
  if (!envelope.is_object()) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  // A script's outcome and a drag come from the top-level document's forwarder only.
  if (channel == kTopChannel && envelope.contains("script")) {
    if (keyed(envelope, origin)) {
      script_finished(envelope);
    }
    return S_OK;
  }
  if (channel == kTopChannel && envelope.contains("drag")) {
    if (keyed(envelope, origin)) {
      on_drag(envelope, args);
    }
    return S_OK;
  }
  if (!envelope.contains("id") || !envelope["id"].is_number_integer() ||
      !envelope.contains("call") || !envelope["call"].is_string()) {
    report_dropped_call("not a call of the bridge");
    return S_OK;
  }
  const auto key_field = envelope.find("key");
  const std::string key =
      key_field != envelope.end() && key_field->is_string() ? key_field->get<std::string>() : "";
  const std::string& call = envelope["call"].get_ref<const std::string&>();
  const std::int64_t id = envelope["id"].get<std::int64_t>();
  std::string frame = frame_token_of(envelope);
  // Where this document's events go: the channel it called on. Only a call with the key names
  // a document, so no page can take another document's events.
  if (!frame.empty() && bridge::same_key(key, app_.bridge_key())) {
    documents_[frame] = channel;
  }
  const BridgeMessage received{.key = key,
                               .origin = origin,
                               .call = call,
                               .window_label = config_.label,
                               .frame = std::move(frame)};
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  auto open_reply = [weak, id, channel] {
    return std::make_shared<ReplyState>([weak, id, channel](CommandReply answer) {
      if (auto self = weak.lock()) {
        // A window or frame that is gone takes its page with it: nobody waits any more.
        self->post_to(channel, bridge::encode_reply(id, answer));
      }
    });
  };
  app_.receive_bridge_message(received, open_reply);
  return S_OK;
}

bool WebviewHost::keyed(const nlohmann::json& envelope, const std::string& origin) const {
  const auto key = envelope.find("key");
  if (key == envelope.end() || !key->is_string() ||
      !bridge::same_key(key->get_ref<const std::string&>(), app_.bridge_key())) {
    report_dropped_call("missing or wrong key (origin " + origin + ")");
    return false;
  }
  return true;
}

void WebviewHost::watch_frame(ICoreWebView2Frame* frame) {
  // A runtime whose frames have no message channel of their own gives them no bridge.
  auto with_channel = ComRef<ICoreWebView2Frame>::retain(frame).query<ICoreWebView2Frame2>();
  if (!with_channel) {
    return;
  }
  const std::uint64_t channel = next_frame_++;
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  EventRegistrationToken token{};
  with_channel->add_WebMessageReceived(
      make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          [weak, channel](ICoreWebView2Frame* /*sender*/,
                          ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto self = weak.lock();
            return self ? self->on_message(args, channel) : S_OK;
          })
          .get(),
      &token);
  frame->add_Destroyed(
      make_handler<ICoreWebView2FrameDestroyedEventHandler>([weak, channel](
                                                                ICoreWebView2Frame* /*sender*/,
                                                                IUnknown* /*args*/) {
        if (auto self = weak.lock()) {
          self->frame_destroyed(channel);
        }
        return S_OK;
      }).get(),
      &token);
  frames_.emplace(channel, std::move(with_channel));
}

void WebviewHost::frame_destroyed(std::uint64_t channel) {
  frames_.erase(channel);
  // The frame's documents take their listeners with them.
  for (auto at = documents_.begin(); at != documents_.end();) {
    if (at->second == channel) {
      app_.events().forget_document(config_.label, at->first);
      at = documents_.erase(at);
    } else {
      ++at;
    }
  }
}

bool WebviewHost::post_to(std::uint64_t channel, const std::string& text) {
  const std::wstring message = widen(text);
  if (channel == kTopChannel) {
    return webview_ && SUCCEEDED(webview_->PostWebMessageAsString(message.c_str()));
  }
  const auto frame = frames_.find(channel);
  return frame != frames_.end() &&
         SUCCEEDED(frame->second->PostWebMessageAsString(message.c_str()));
}

void WebviewHost::on_drag(const nlohmann::json& envelope,
                          ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Without dragDropEnabled a drop does nothing and the page is told nothing.
  if (!config_.dragDropEnabled) {
    return;
  }
  const auto& kind = envelope["drag"];
  const auto x = envelope.find("x");
  const auto y = envelope.find("y");
  if (!kind.is_string() || x == envelope.end() || !x->is_number() || y == envelope.end() ||
      !y->is_number()) {
    report_dropped_call("not a drag of the forwarder");
    return;
  }
  const nlohmann::json position = {{"x", x->get<double>()}, {"y", y->get<double>()}};
  const auto& what = kind.get_ref<const std::string&>();
  // Fails only when the window is gone, and then nobody listens.
  if (what == "enter") {
    static_cast<void>(emit(config_.label, kDragEnterEvent, {{"position", position}}));
  } else if (what == "over") {
    static_cast<void>(emit(config_.label, kDragOverEvent, {{"position", position}}));
  } else if (what == "leave") {
    static_cast<void>(emit(config_.label, kDragLeaveEvent, nullptr));
  } else if (what == "drop") {
    if (const auto paths = handed_over_paths(args)) {
      static_cast<void>(
          emit(config_.label, kDragDropEvent, {{"paths", *paths}, {"position", position}}));
    } else {
      report_refused("a drop of something other than local files on the window " + config_.label +
                     " (a window never navigates to what is dropped on it)");
    }
  }
}

void WebviewHost::script_finished(const nlohmann::json& envelope) {
  const auto& number = envelope["script"];
  const auto ok = envelope.find("ok");
  const auto value = envelope.find("value");
  if (!number.is_number_integer() || ok == envelope.end() || !ok->is_boolean() ||
      value == envelope.end() || !value->is_string()) {
    report_dropped_call("not a script's outcome");
    return;
  }
  const auto running = scripts_running_.find(number.get<std::int64_t>());
  if (running == scripts_running_.end()) {
    return;  // ended already, its page gone
  }
  const ScriptFinished done = std::move(running->second);
  scripts_running_.erase(running);
  const auto& text = value->get_ref<const std::string&>();
  if (ok->get<bool>()) {
    done(text);
  } else {
    done(Error{text});
  }
}

void WebviewHost::end_scripts(const std::string& why) {
  for (auto& [number, done] : std::exchange(scripts_running_, {})) {
    done(Error{why});
  }
}

HRESULT WebviewHost::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailedKind kind = kBrowserProcessExited;
  args->get_ProcessFailedKind(&kind);
  const std::string which = "the web view of window " + config_.label;
  switch (kind) {
    case kRenderProcessExited:
      end_scripts("the page's process ended before the script finished");
      // The runtime shows an error page in a new renderer; what follows is the core's to say.
      switch (app_.web_process_ended(config_.label, "ended")) {
        case Application::AfterWebProcessEnd::ReloadPage:
          webview_->Reload();
          break;
        case Application::AfterWebProcessEnd::ShowStoppedPage:
          show_stopped_page();
          break;
      }
      return S_OK;
    case kRenderProcessUnresponsive:
      // Not an end: the page may recover by itself, and the runtime says so again every few
      // seconds until it does. Said once per page.
      if (!unresponsive_reported_) {
        unresponsive_reported_ = true;
        log(LogLevel::Warning, "the page of " + which + " is not responding");
      }
      return S_OK;
    case kFrameRenderProcessExited:
      // Only a frame's process ended; the main document lives on.
      log(LogLevel::Warning, "the process of a frame in the page of " + which + " ended");
      return S_OK;
    case kBrowserProcessExited:
      fatal("the WebView2 browser process of " + which + " exited");
    default:
      // A helper process (GPU, utility) that the runtime restarts by itself.
      std::fprintf(stderr, "dremin: a helper process of %s exited (kind %d)\n", which.c_str(),
                   static_cast<int>(kind));
      return S_OK;
  }
}

void WebviewHost::show_stopped_page() {
  // Shown as a document of its own, its button loads the page it stands for.
  CoString source;
  std::string page = SUCCEEDED(webview_->get_Source(source.put())) && !source.view().empty()
                         ? narrow(source.view())
                         : start_address();
  navigation_.expect_shell_page();
  webview_->NavigateToString(widen(stopped_page_html(app_.config(), page)).c_str());
}

void WebviewHost::fit() {
  if (!controller_) {
    return;
  }
  RECT client{};
  GetClientRect(parent_, &client);
  controller_->put_Bounds(client);
}

bool WebviewHost::take_focus() {
  if (!controller_) {
    return false;
  }
  controller_->MoveFocus(kMoveFocusProgrammatic);
  return true;
}

void WebviewHost::parent_moved() {
  if (controller_) {
    controller_->NotifyParentWindowPositionChanged();
  }
}

void WebviewHost::set_minimised(bool minimised) {
  if (minimised == minimised_) {
    return;
  }
  minimised_ = minimised;
  apply_visibility();
}

void WebviewHost::apply_visibility() {
  // Before the first navigation the web view stays as the runtime made it.
  if (controller_ && navigated_) {
    controller_->put_IsVisible(!hidden_ && !minimised_ ? TRUE : FALSE);
  }
}

void WebviewHost::close() {
  closed_ = true;
  end_scripts("the window closed before the script finished");
  documents_.clear();
  frames_.clear();
  if (controller_) {
    controller_->Close();
  }
  webview_.reset();
  controller_.reset();
  environment_.reset();
}

void WebviewHost::deliver(const std::string& frame, const std::string& delivery,
                          DeliveryFinished done) {
  // The delivery goes as data on the channel the document's replies take; the runtime keeps
  // what is posted on it in order. A document that has loaded another since drops it: the
  // token is not its own.
  const auto document = documents_.find(frame);
  const bool posted =
      document != documents_.end() &&
      post_to(document->second, "{\"to\":" + json_text(frame) + ",\"delivery\":" + delivery + "}");
  done(!posted);
}

void WebviewHost::run_script(const std::string& body, const std::string& args_json,
                             ScriptFinished done) {
  // Only a document of the application's origins has the forwarder that runs it and answers.
  CoString source;
  if (!webview_ || FAILED(webview_->get_Source(source.put())) ||
      !app_.is_own_origin(origin_of(narrow(source.view())))) {
    done(Error{"no script runs from native code in a page of another origin on this platform"});
    return;
  }
  const std::int64_t number = next_script_++;
  scripts_running_.emplace(number, std::move(done));
  const std::string message = "{\"run\":" + std::to_string(number) +
                              ",\"body\":" + json_text(body) + ",\"args\":" + json_text(args_json) +
                              "}";
  if (!post_to(kTopChannel, message)) {
    const auto running = scripts_running_.find(number);
    const ScriptFinished failed = std::move(running->second);
    scripts_running_.erase(running);
    failed(Error{"cannot hand the script to the page"});
  }
}

void WebviewHost::set_zoom(double factor) {
  if (controller_) {
    controller_->put_ZoomFactor(factor);
  }
}

bool WebviewHost::devtools_enabled() const {
  return devtools_on(config_.devtools, app_.flavour());
}

void WebviewHost::open_devtools() {
  if (webview_ && devtools_enabled()) {
    webview_->OpenDevToolsWindow();
  }
}

void WebviewHost::act(WebviewAction action) {
  if (!controller_) {
    return;
  }
  switch (action) {
    case WebviewAction::Focus:
      take_focus();
      break;
    case WebviewAction::Show:
      hidden_ = false;
      controller_->put_IsVisible(minimised_ ? FALSE : TRUE);
      break;
    case WebviewAction::Hide:
      hidden_ = true;
      controller_->put_IsVisible(FALSE);
      break;
  }
}

}  // namespace dremin::win32
