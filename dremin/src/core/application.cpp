/*
 * Takes the application from start-up through the event loop to the end of the process, and keeps
 * what the backend reports in between in step with its records. run_application makes the bridge
 * key, then the page scripts, then the windows, each step using what the earlier ones stored.
 * While the loop runs, bridge messages enter at receive_bridge_message, which checks them, notes
 * their reply state per window and hands them to dispatch_command. Those notes let a call be
 * settled when its page's web process ends. Windows are recorded under their label, and the loop
 * is told to quit when the last record goes.
 */
#include "core/application.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/bridge_protocol.hpp"
#include "core/config_support.hpp"
#include "core/dispatch.hpp"
#include "core/facility.hpp"
#include "core/main_thread_queue.hpp"
#include "core/text.hpp"
#include "dremin/log.hpp"
#include "dremin/runtime.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "dremin/window_description.hpp"

namespace dremin {
namespace {

// What a call hears whose page's web process ended before it was answered.
constexpr std::string_view kCallsOfEndedProcess =
    "the page's web process ended before the call was answered";

// The page's bridge, with the security pattern and the labels of the page's window and web
// view (one per window, labelled like it; null for none) as data (never spliced text).
std::string bridge_script(const AppConfig& config, std::optional<std::string_view> label) {
  // Both values go in as dumped JSON, so a quote or backslash in them arrives escaped and cannot
  // break the script.
  const nlohmann::json pattern = {
      {"pattern", config.security.pattern == Pattern::Brownfield ? "brownfield" : "isolation"}};
  const nlohmann::json named =
      label ? nlohmann::json(std::string{*label}) : nlohmann::json(nullptr);
  const nlohmann::json labels = {{"window", named}, {"webview", named}};
  std::string script = text::replace_placeholder(std::string{scripts::kBridge},
                                                 "__DREMIN_PATTERN__", pattern.dump());
  return text::replace_placeholder(std::move(script), "__DREMIN_LABELS__", labels.dump());
}

// A global script with the system's path separators as data, where it asks for them.
std::string with_path_separators(std::string_view script, const PathRules& rules) {
  const nlohmann::json separators = {{"sep", rules.separator}, {"delimiter", rules.delimiter}};
  return text::replace_placeholder(std::string{script}, "__DREMIN_PATH_SEPARATORS__",
                                   separators.dump());
}

// The application that is running, for the calls that reach it from other code.
std::atomic<Application*>& running_slot() {
  // Atomic because main_thread_application reads it before it knows which thread it is on. As a
  // function's static it is also initialised on first use, whatever the order in which other
  // globals start.
  static std::atomic<Application*> running{nullptr};
  return running;
}

// Runs one of native code's hooks; what it throws stays here, with one line on stderr.
template <typename Hook, typename... Args>
void call_hook(std::string_view which, const Hook& hook, const Args&... args) {
  // An empty std::function would throw when called, and a hook that nobody set is no failure to
  // log.
  if (!hook) return;
  try {
    hook(args...);
  } catch (const std::exception& error) {
    log(LogLevel::Error, "the " + std::string{which} + " hook failed: " + error.what());
  } catch (...) {
    log(LogLevel::Error, "the " + std::string{which} + " hook failed");
  }
}

}  // namespace

Application* running_application() {
  return running_slot().load();
}

Result<Application*> main_thread_application(std::string_view reached) {
  Application* app = running_application();
  // Has to come first: the thread test below goes through the application's backend.
  if (app == nullptr) {
    return Error{"no application is running"};
  }
  if (!app->backend().on_main_thread()) {
    return Error{std::string{reached} +
                 " can only be reached from the main thread; post the call with dispatch"};
  }
  return app;
}

void report_dropped_call(std::string_view why) {
  log(LogLevel::Warning, "dropped a command request: " + std::string{why});
}

void report_refused(std::string_view what) {
  log(LogLevel::Warning, "refused " + std::string{what});
}

Application::Application(Backend& backend, AppContext context, Facilities facilities,
                         CommandHandler handler, BuildFlavour flavour, Limits limits,
                         RunHooks hooks)
    : backend_(backend),
      path_rules_(dremin::path_rules(backend.path_style())),
      context_(std::move(context)),
      facilities_(std::move(facilities)),
      handler_(std::move(handler)),
      flavour_(flavour),
      limits_(limits),
      hooks_(std::move(hooks)) {}

// Must succeed before a bridge message can be accepted, since receive_bridge_message drops
// everything while the key is empty. On failure the key and the forwarder stay as they were.
Status Application::make_bridge_key() {
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = backend_.fill_random(bytes); !filled) {
    return filled.error();
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string key;
  key.reserve(bytes.size() * 2);
  // Each byte gives two digits, high half first: 0xA7 becomes "a7", so 32 bytes make a key of 64
  // characters.
  for (const std::uint8_t byte : bytes) {
    key += kHex[byte >> 4U];
    key += kHex[byte & 0xFU];
  }
  // Stored before the next line, because forwarder_from reads the key from the member.
  bridge_key_ = std::move(key);
  bridge_forwarder_ = forwarder_from(scripts::kBridgeWorld);
  return Done{};
}

std::string Application::forwarder_from(std::string_view script) const {
  std::string filled = text::replace_placeholder(std::string{script}, "__DREMIN_BRIDGE_KEY__",
                                                 nlohmann::json(bridge_key_).dump());
  // Goes in as a bare number, while the key and the refusal text are dumped as quoted JSON
  // strings.
  filled = text::replace_placeholder(std::move(filled), "__DREMIN_LARGEST_CALL__",
                                     std::to_string(limits_.call));
  return text::replace_placeholder(std::move(filled), "__DREMIN_CALL_TOO_LONG__",
                                   nlohmann::json(bridge::call_too_long(limits_.call)).dump());
}

void Application::add_builtin_facilities() {
  for (auto& facility : make_builtin_facilities(*this)) {
    // Taken before the facility is moved from. try_emplace leaves an entry of the same name alone,
    // so the application's own facility wins and the built-in one is discarded.
    std::string name = facility->name();
    facilities_.try_emplace(std::move(name), std::move(facility));
  }
}

void Application::initialize_facilities() {
  // First of all, so that no script of the page ever sees an unfrozen Object.prototype.
  if (context_.config.security.freezePrototype) {
    page_scripts_.emplace_back(scripts::kFreezePrototype);
  }
  // Remembered so that page_scripts(label) can swap this one script later: 1 when the freeze
  // script was added above, otherwise 0.
  bridge_script_index_ = page_scripts_.size();
  page_scripts_.push_back(bridge_script(context_.config, std::nullopt));
  // The shell's own page-wide handler of window-drag regions.
  page_scripts_.emplace_back(scripts::kDragRegions);
  if (context_.config.globalScriptInterface) {
    for (const std::string_view script : context_.global_scripts) {
      page_scripts_.push_back(with_path_separators(script, path_rules_));
    }
  }
  // A facility is asked for its script only after its initialize has run, so the script may depend
  // on what was set up there. An empty script adds nothing.
  for (const auto& [name, facility] : facilities_) {
    facility->initialize(*this);
    if (std::string script = facility->page_script(); !script.empty()) {
      page_scripts_.push_back(std::move(script));
    }
  }
}

std::vector<std::string> Application::page_scripts(std::string_view label) const {
  // Works on a copy, so the shared list keeps the bridge that names no label. The bound check
  // covers a call made before initialize_facilities, when the list is empty and the index is 0.
  std::vector<std::string> scripts = page_scripts_;
  if (bridge_script_index_ < scripts.size()) {
    scripts[bridge_script_index_] = bridge_script(context_.config, label);
  }
  return scripts;
}

Status Application::create_startup_windows() {
  for (const WindowConfig& window_config : context_.config.windows) {
    if (!window_config.create) {
      continue;
    }
    // Stops at the first failure; windows created before it stay open and recorded.
    if (auto created = create_window(window_config); !created) {
      return created;
    }
  }
  return Done{};
}

Status Application::create_window(const WindowConfig& config) {
  // Both refusals come before the backend is asked, so a refused label never shows a window or
  // replaces the record of an open one.
  if (auto label = check_window_label(config.label); !label) {
    return label;
  }
  if (window(config.label) != nullptr) {
    return Error{"a window labelled \"" + config.label + "\" already exists"};
  }
  // The backend shows the window before it is recorded here; its page runs, and calls, only
  // once the loop runs.
  auto created = backend_.create_window(config);
  if (!created) {
    return created.error();
  }
  // The window and its description are recorded together and only after success, so window and
  // window_config agree on which labels are open. The menus hear of the window once both records
  // exist.
  windows_.insert_or_assign(config.label, std::move(created).value());
  window_configs_.insert_or_assign(config.label, config);
  menus_.window_created(config.label);
  return Done{};
}

Status Application::open_window(const WindowConfig& config) {
  if (!backend_.opens_windows_at_run_time()) {
    return Error{"this platform cannot open a window while the application runs"};
  }
  // run_application checks the configured windows through check_config_support; a description that
  // arrives later has not been through that, so it is checked here.
  if (auto supported = check_window_support(config, backend_.honoured_settings()); !supported) {
    return supported;
  }
  return create_window(config);
}

// Forgets the window first and tells others afterwards, so window(label) is already null for
// observers and for the hook. The label is still used after the erase, so it must not be a
// reference to the key held in windows_.
void Application::window_destroyed(const std::string& label) {
  // A label that is unknown or was already reported ends here, so observers and the hook hear of
  // each window once.
  if (windows_.erase(label) == 0) {
    return;
  }
  window_configs_.erase(label);
  // Only the weak references go; unlike in web_process_ended, the calls get no error reply here.
  open_calls_.erase(label);
  events_.forget_webview(label);
  for (const auto& observer : destroy_observers_) {
    observer(label);
  }
  call_hook("window-closed", hooks_.window_closed, label);
  menus_.window_gone(label);
  // Tested after the observers and the hook have run, so a window that one of them opens keeps the
  // loop going.
  if (windows_.empty()) {
    backend_.quit_loop();
  }
}

void Application::on_window_destroyed(std::function<void(const std::string&)> observer) {
  destroy_observers_.push_back(std::move(observer));
}

const WindowConfig* Application::window_config(std::string_view label) const {
  // The maps compare with std::less<>, so a string_view is looked up without making a string. The
  // pointer is good only until window_destroyed erases the entry.
  const auto found = window_configs_.find(label);
  return found == window_configs_.end() ? nullptr : &found->second;
}

NativeWindow* Application::window(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void Application::page_load_started(const std::string& label) {
  for (const auto& observer : load_observers_) {
    observer(label);
  }
}

void Application::on_page_load_started(std::function<void(const std::string&)> observer) {
  load_observers_.push_back(std::move(observer));
}

Application::AfterWebProcessEnd Application::web_process_ended(const std::string& label,
                                                               std::string_view why) {
  // Records this end and learns whether a reload is still within the budget. With ends at 0, 3 and
  // 8 seconds, the first two reload the page and the third shows the stopped page.
  const bool reload = web_process_restarts_.record(RestartBudget::Clock::now());
  log(LogLevel::Warning,
      "the web process of window \"" + label + "\" " + std::string{why} +
          (reload ? "; reloading its page"
                  : "; it ended " + std::to_string(kWebProcessEnds) + " times within " +
                        std::to_string(kWebProcessEndSpan.count()) +
                        " seconds, so the window shows that its page stopped working"));
  settle_open_calls(label, kCallsOfEndedProcess);
  return reload ? AfterWebProcessEnd::ReloadPage : AfterWebProcessEnd::ShowStoppedPage;
}

void Application::web_process_ended_for_reload(const std::string& label) {
  log(LogLevel::Warning, "the web process of window \"" + label +
                             "\" was ended to reload its page, which did not respond");
  // Settles the calls as web_process_ended does but leaves web_process_restarts_ untouched, since
  // this end was asked for.
  settle_open_calls(label, kCallsOfEndedProcess);
}

void Application::settle_open_calls(const std::string& label, std::string_view message) {
  // The list is taken out of the map before anything is settled, so whatever a settled call sets
  // off cannot change the list being walked, and a second end finds nothing to settle again. A
  // reference that no longer locks belongs to a reply state that is already gone.
  if (const auto calls = open_calls_.extract(label); !calls.empty()) {
    for (const auto& call : calls.mapped()) {
      if (const auto open = call.lock()) {
        open->settle_for_gone_page(CommandReply::error(std::string{message}));
      }
    }
  }
}

void Application::receive_bridge_message(
    const BridgeMessage& message, const std::function<std::shared_ptr<ReplyState>()>& open_reply) {
  // An empty key means make_bridge_key has not succeeded, and then no message is compared at all.
  if (bridge_key_.empty() || !bridge::same_key(message.key, bridge_key_)) {
    report_dropped_call("missing or wrong key (origin " + message.origin + ")");
    return;
  }
  // The origin is the document's security origin as the engine keeps it: "null" is a
  // sandboxed or otherwise opaque document, which is never the application.
  if (message.origin.empty() || message.origin == "null") {
    report_dropped_call("a document of an opaque origin");
    return;
  }
  // Opened only after the checks above, so a dropped message never gets a reply state. From here
  // on the call is answered, even when it cannot be read.
  std::shared_ptr<ReplyState> reply = open_reply();
  auto& open = open_calls_[message.window_label];
  // Clears answered and vanished calls each time a new one arrives; otherwise the list would grow
  // with every call the page ever made.
  std::erase_if(open, [](const std::weak_ptr<ReplyState>& call) {
    const auto state = call.lock();
    return !state || state->sent();
  });
  // Noted before the call is decoded or dispatched, so that a web process that ends meanwhile
  // finds it. The note is weak and does not keep the reply state alive.
  open.push_back(reply);
  // A call the transport has already read is moved out, so the caller's value is spent afterwards.
  bridge::Decoded decoded =
      message.read != nullptr ? std::move(*message.read) : bridge::decode_call(message.call);
  if (auto* invalid = std::get_if<bridge::InvalidCall>(&decoded)) {
    reply->send(CommandReply::error(std::move(invalid->message)));
    return;
  }
  auto& call = std::get<bridge::Call>(decoded);
  CallSite site{.origin = message.origin,
                .local_origin = is_own_origin(message.origin),
                .window_label = {},
                .frame = message.frame};
  // The label is passed on only while the window is recorded; otherwise it stays empty and the
  // permission check sees no window name.
  if (window(message.window_label) != nullptr) {
    site.window_label = message.window_label;
  }
  const CommandRoutes routes{context_.permissions, facilities_, handler_};
  dispatch_command(routes, site, call.command, std::move(call.payload), std::move(reply));
}

std::string Application::start_address(const WindowConfig& config) const {
  if (config.url.kind == WebviewUrl::Kind::External) {
    return config.url.value;
  }
  if (dev_server_) {
    return dev_page_url(*dev_server_, config.url.value);
  }
  std::string path = config.url.value;
  // Makes "index.html" and "/index.html" the same address, as the origin is joined without a slash
  // of its own.
  if (!path.starts_with('/')) {
    path.insert(path.begin(), '/');
  }
  return std::string{backend_.app_origin()} + path;
}

void Application::end_run(int code) const {
  // call_hook keeps in whatever the hook throws, so the process still ends with this code.
  call_hook("exit", hooks_.exit, code);
  exit_process(code);
}

void Application::use_dev_server(DevServer server) {
  // In any other flavour the server is ignored and dev_server_ stays empty, so start_address and
  // is_own_origin go by the bundle's origin alone.
  if (flavour_ == BuildFlavour::Development) {
    dev_server_ = std::move(server);
  }
}

void Application::choose_dev_server(const std::function<bool(const DevServer&)>& answers) {
  // A release build never shows a server's pages, and a development build only the one the
  // developer asked for: nothing is probed otherwise.
  std::optional<DevServer> server =
      dev_server_for(context_.config.devServerUrl, std::getenv(kDevUrlVariable),
                     std::getenv(kDevVariable), flavour_);
  if (!server) {
    return;
  }
  // A server that does not answer is no error: dev_server_ stays unset and start_address falls
  // back to the app's origin.
  if (!answers(*server)) {
    log(LogLevel::Info, "the development server " + server->origin +
                            " does not answer; the pages come from the bundle");
    return;
  }
  log(LogLevel::Info, "the pages come from the development server " + server->origin);
  use_dev_server(std::move(*server));
}

bool Application::is_own_origin(std::string_view origin) const {
  const std::string_view dev_origin = dev_server_ ? std::string_view{dev_server_->origin} : "";
  return is_application_origin(origin, backend_.app_origin(), dev_origin, flavour_);
}

// The order of the steps matters: the key comes before the forwarder that contains it, and the
// facilities before the windows whose pages need their scripts. Some failures end the process
// through fatal, while those of the backend, the key, the facilities and the assets are returned
// to the caller.
Error run_application(Backend& backend, AppContext context, Facilities facilities,
                      CommandHandler handler, BuildFlavour flavour, Limits limits, RunHooks hooks) {
  if (!backend.on_main_thread()) {
    fatal("the event loop can only be created on the main thread");
  }
  if (auto supported = check_config_support(context.config, backend.honoured_settings());
      !supported) {
    fatal("Failed to setup app: " + supported.error().message);
  }
  // The application lives until the process ends; it is never destroyed.
  auto* app = new Application(backend, std::move(context), std::move(facilities),
                              std::move(handler), flavour, limits,
                              std::move(hooks));  // NOLINT(cppcoreguidelines-owning-memory)
  // The backend receives the application while its key and page scripts are still empty, so init
  // can keep the reference but cannot use those yet.
  if (auto ready = backend.init(*app); !ready) {
    return ready.error();
  }
  if (auto keyed = app->make_bridge_key(); !keyed) {
    return keyed.error();
  }
  app->add_builtin_facilities();
  // Turns an exception from a facility or from the asset setup into the returned error; only types
  // derived from std::exception are caught.
  try {
    app->initialize_facilities();
    app->context().assets->setup();
  } catch (const std::exception& error) {
    return Error{error.what()};
  }
  if (auto created = app->create_startup_windows(); !created) {
    fatal("Failed to setup app: " + created.error().message);
  }
  if (app->windows().empty()) {
    // Nothing to wait for: the loop would never end.
    app->end_run(0);
  }
  // Set only now, so during facility set-up and window creation running_application still returns
  // null and main_thread_application refuses.
  running_slot().store(app);
  // Work posted from any thread (and before now) runs on this loop from here on.
  main_thread_queue().set_waker([backend = &backend] { backend->wake_for_posted_work(); });
  // end_run does not return, which is why no Error is returned on this path.
  app->end_run(backend.run_loop());
}

}  // namespace dremin
