// What the backend's test applications share: a context of one window, "main", the grant that
// lets its page listen to events, the report of the page's steps, and the run that ends the
// process with the error of a start that fails.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "dremin/app.hpp"
#include "dremin/permission_tables.hpp"
#include "dremin/runtime.hpp"

namespace test_app {

// The local page of window "main" may listen to events.
inline constexpr std::string_view kMain[] = {"main"};
inline constexpr dremin::GrantRecord kListenGrants[] = {{.context = dremin::ExecutionContext::Local,
                                                         .remote_urls = {},
                                                         .windows = kMain,
                                                         .webviews = {},
                                                         .scope_id = std::nullopt}};
inline constexpr dremin::CommandGrants kListenInMain[] = {{"plugin:event|listen", kListenGrants}};

// The context of the application `identifier` with one window, "main", titled `title`.
inline dremin::AppContext one_window(std::string identifier, std::string title) {
  dremin::AppContext context;
  context.config.identifier = std::move(identifier);
  dremin::WindowConfig window;
  window.label = "main";
  window.title = std::move(title);
  context.config.windows = {window};
  return context;
}

// Answers the command `step`, whose arguments are {name, value}: prints one line
// "step <name>: <value as JSON>" on standard output at once, and ends the process after the
// step "done".
inline void report_step(dremin::CommandRequest& request, const nlohmann::json& args) {
  std::printf("step %s: %s\n", args.value("name", "").c_str(),
              args.value("value", nlohmann::json()).dump().c_str());
  std::fflush(stdout);
  request.reply.send(dremin::CommandReply::success(nullptr));
  if (args.value("name", "") == "done") {
    dremin::exit_process(0);
  }
}

// Answers the page's command `fixture` with `fixture` and its command `step` as report_step
// does; any other command is left unhandled.
inline bool answer_fixture_and_steps(dremin::CommandRequest request,
                                     const nlohmann::json& fixture) {
  const auto* args = std::get_if<nlohmann::json>(&request.payload);
  if (request.command == "fixture") {
    request.reply.send(dremin::CommandReply::success(fixture));
    return true;
  }
  if (request.command == "step" && args != nullptr) {
    report_step(request, *args);
    return true;
  }
  request.reply.release();
  return false;
}

// Runs the application; ends the process with the error when it cannot start.
[[noreturn]] inline void run(dremin::Builder builder, dremin::AppContext context) {
  dremin::fatal("error while running the application: " +
                std::move(builder).run(std::move(context)).message);
}

}  // namespace test_app
