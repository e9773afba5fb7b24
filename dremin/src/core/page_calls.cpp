// Native code's calls into the pages: dremin::emit and dremin::eval on the running
// application.
#include <string>

#include "core/application.hpp"
#include "dremin/page.hpp"

namespace dremin {

// The pointer is tested before the backend is asked for its thread, since there is no backend to
// ask without an application. Both entry points below start here, so neither looks up a window off
// the main thread.
Result<Application*> main_thread_application() {
  Application* app = running_application();
  if (app == nullptr) {
    return Error{"no application is running"};
  }
  if (!app->backend().on_main_thread()) {
    return Error{"pages can only be reached from the main thread; post the call with dispatch"};
  }
  return app;
}

namespace {

Result<NativeWindow*> window_of(Application& app, std::string_view label) {
  NativeWindow* window = app.window(label);
  if (window == nullptr) {
    return Error{"no window labelled \"" + std::string{label} + "\""};
  }
  return window;
}

// What the backend runs for native code's script `body`: the body in a function of its own, whose
// awaited result goes back as JSON text, refused in the page when that is longer than `largest`
// characters, before it is sent.
std::string with_result_as_json(std::string_view body, std::size_t largest) {
  // The limit is written into the script as a literal: with 1000 the page tests text.length >
  // 1000, so a text of exactly 1000 characters still passes.
  const std::string limit = std::to_string(largest);
  // The line break before the closing brace matters: without it, a body ending in a // comment
  // would swallow the brace and the call. JSON.stringify gives undefined for a script that returns
  // nothing, which is sent as "null" so that the reply still parses.
  return "const result = await (async function (args) {\n" + std::string{body} +
         "\n}).call(this, args);\n"
         "const text = JSON.stringify(result);\n"
         "if (text === undefined) return \"null\";\n"
         "if (typeof text !== \"string\") throw new Error(\"the script's result is not JSON\");\n"
         "if (text.length > " +
         limit + ") throw new Error(\"the script's result is longer than " + limit +
         " characters, the most the shell takes\");\n"
         "return text;\n";
}

}  // namespace

// The checks run in order of application, window and event name, and the first failure is returned
// with nothing emitted.
Status emit(std::string_view window, std::string_view event, const nlohmann::json& payload) {
  auto app = main_thread_application();
  if (!app) return app.error();
  if (auto found = window_of(**app, window); !found) return found.error();
  if (!valid_event_name(event)) {
    return Error{R"(event names may only hold letters, digits, "-", "/", ":" and "_")"};
  }
  (*app)->events().emit(std::string{event}, payload, std::string{window});
  return Done{};
}

// Failures go to done rather than to a return value. Those found before the script starts call it
// before eval returns, so the caller must be ready for that.
void eval(std::string_view window, std::string_view script, const nlohmann::json& args,
          EvalDone done) {
  auto app = main_thread_application();
  if (!app) {
    done(app.error());
    return;
  }
  auto found = window_of(**app, window);
  if (!found) {
    done(found.error());
    return;
  }
  (*found)->run_script(with_result_as_json(script, (*app)->limits().script_result),
                       args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       [done = std::move(done)](Result<std::string> outcome) {
                         if (!outcome) {
                           done(outcome.error());
                           return;
                         }
                         // The false argument turns off exceptions: text that does not parse gives
                         // a discarded value, tested below, instead of throwing into the backend's
                         // callback.
                         auto value = nlohmann::json::parse(*outcome, nullptr, false);
                         if (value.is_discarded()) {
                           done(Error{"the script's result is not JSON"});
                           return;
                         }
                         done(std::move(value));
                       });
}

}  // namespace dremin
