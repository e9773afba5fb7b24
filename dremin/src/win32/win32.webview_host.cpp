#include "win32/win32.webview_host.hpp"

#include <utility>

#include "dremin/log.hpp"
#include "dremin/main_thread.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "dremin/url.hpp"
#include "win32/win32.menu.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview2.hpp"

namespace dremin::win32 {
namespace {

using namespace webview2;  // NOLINT(google-build-using-namespace): the runtime's interface names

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

}  // namespace

std::string hresult_text(HRESULT result) {
  return system_message(static_cast<unsigned long>(result));
}

std::string origin_of(std::string_view address) {
  auto url = Url::parse(address);
  return url ? url.value().origin() : std::string{};
}

bool is_local_address(std::string_view address) {
  return origin_of(address) == kWebview2Origin;
}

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

void Webview2Environment::renew(ICoreWebView2Environment* gone) {
  // Asked for already, or made already, by the report of another window.
  if (!environment_ || environment_.get() != gone) {
    return;
  }
  environment_.reset();
  failures_ = 0;
  log(LogLevel::Warning, "the WebView2 browser process exited; starting it again");
  if (const HRESULT result = request(); FAILED(result)) {
    created(result, nullptr);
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
  for (const std::string& script : app.page_scripts(config_.label)) {
    scripts_.push_back(for_local_documents(app, script));
  }
}

void WebviewHost::attach(Webview2Environment& environment) {
  environments_ = &environment;
  create_controller_when_ready();
}

void WebviewHost::create_controller_when_ready() {
  std::weak_ptr<WebviewHost> weak = weak_from_this();
  environments_->when_ready([weak](ICoreWebView2Environment* ready) {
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
  apply_background();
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
              self->page_responds();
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

  // A key of the window's menu bar pressed in the page activates its item, and goes no further.
  // The item runs from the queue: what it does may show a modal dialog or close the window.
  const HWND window = GetAncestor(parent_, GA_ROOT);
  controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [window](ICoreWebView2Controller* /*sender*/,
                   ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            KeyEventKind kind = kKeyUp;
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
                (kind != kKeyDown && kind != kSystemKeyDown)) {
              return S_OK;
            }
            if (auto activate = menu_accelerator_action(window, key)) {
              args->put_Handled(TRUE);
              dispatch(std::move(activate));
            }
            return S_OK;
          })
          .get(),
      &token);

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
  navigated_ = true;
  apply_visibility();
  const std::optional<Reopen> reopen = std::exchange(reopen_, std::nullopt);
  if (reopen && reopen->stopped) {
    show_stopped_page(reopen->page);
    return;
  }
  const std::string address = reopen ? reopen->page : start_address();
  if (const HRESULT result = webview_->Navigate(widen(address).c_str()); FAILED(result)) {
    fatal("cannot load " + address + ": " + hresult_text(result));
  }
}
void WebviewHost::apply_background() {
  if (!background_ && !config_.backgroundColor) {
    return;  // the runtime's white
  }
  const Color colour_shown = background_.value_or(Color{255, 255, 255, 255});
  const Color* colour = &colour_shown;
  // A runtime older than the colour shows white. It takes an opaque colour or a wholly
  // transparent one only, so any other alpha is shown opaque.
  auto with_colour = controller_.query<ICoreWebView2Controller2>();
  if (!with_colour) {
    return;
  }
  const WebviewColor shown{.A = colour->alpha == 0 ? BYTE{0} : BYTE{255},
                           .R = colour->red,
                           .G = colour->green,
                           .B = colour->blue};
  if (const HRESULT result = with_colour->put_DefaultBackgroundColor(shown); FAILED(result)) {
    log(LogLevel::Warning, "the web view of window " + config_.label +
                               " keeps its background colour: " + hresult_text(result));
  }
}

void WebviewHost::fit() {
  if (!controller_) {
    return;
  }
  RECT client{};
  GetClientRect(parent_, &client);
  controller_->put_Bounds(bounds_.value_or(client));
}

void WebviewHost::set_background(const std::optional<Color>& colour) {
  background_ = colour;
  if (controller_) {
    apply_background();
  }
}

void WebviewHost::set_bounds(const std::optional<RECT>& bounds) {
  bounds_ = bounds;
  fit();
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
  drop_webview();
  environment_.reset();
}

void WebviewHost::drop_webview() {
  documents_.clear();
  frames_.clear();
  if (controller_) {
    controller_->Close();
  }
  webview_.reset();
  controller_.reset();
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
