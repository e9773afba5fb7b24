// A Dremin application that opens windows while it runs. Its first page opens a second window
// and is refused a duplicate, malformed labels and descriptions; native code opens a third one
// from work that a thread of its own posts, emits to every window, renames one, and closes it
// after the second has closed itself; the first window stays and answers until native code
// closes it last, which ends the run. Each opened window's page learns its label from a call,
// and gets the permissions its label's capability grants. At the end the exit hook prints
// "windows: all right; closed second native main; exit 0" when everything was as expected,
// what was not otherwise.
//
// With the argument "exit", the first page opens a second window and ends the app with the
// exit code 7 while both are open; the exit hook prints
// "windows: exit 7 with main second open, none closed".
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dremin/app.hpp"
#include "dremin/main_thread.hpp"
#include "dremin/page.hpp"
#include "dremin/runtime.hpp"
#include "dremin/windows.hpp"
#include "dremin_test/windows_page/asset_bundle.hpp"
#include "dremin_test/windows_page/page_permissions.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

// All of it lives on the main thread, but for what the poster thread hands over by dispatch.
json g_reports = json::object();  // each page's report, by label
json g_heard = json::object();    // the payload of "hello" each page heard, by label
std::vector<std::string> g_closed;
json g_checks = json::object();
std::vector<std::jthread> g_posters;
std::string g_verdict = "not reached the end";
bool g_opened_natively = false;
bool g_said_hello = false;
bool g_renamed = false;
bool g_exit_mode = false;

std::string done_or_error(const dremin::Status& status) {
  return status ? std::string{"done"} : status.error().message;
}

json labels() {
  auto open = dremin::windows();
  return open ? json(*open) : json{{"error", open.error().message}};
}

json value_or_error(const dremin::Result<json>& outcome) {
  return outcome ? *outcome : json{{"error", outcome.error().message}};
}

void progress(const std::string& what) {
  std::fprintf(stderr, "windows app: %s\n", what.c_str());
}

dremin::WindowConfig opened_natively() {
  dremin::WindowConfig window;
  window.label = "native";
  window.title = "Native";
  window.url = {dremin::WebviewUrl::Kind::App, "second.html"};
  window.width = 300;
  window.height = 200;
  return window;
}

// From a thread of its own, whose calls are refused; then on the main thread, where they work.
void open_natively() {
  g_posters.emplace_back([] {
    json refused{done_or_error(dremin::create_window(opened_natively())),
                 done_or_error(dremin::emit_all("hello", 1))};
    dremin::dispatch([refused = std::move(refused)] {
      g_checks["offMainThread"] = refused;
      g_checks["nativeCreate"] = done_or_error(dremin::create_window(opened_natively()));
      auto duplicate = opened_natively();
      duplicate.label = "main";
      g_checks["nativeDuplicate"] = done_or_error(dremin::create_window(duplicate));
      auto unlabelled = opened_natively();
      unlabelled.label = "";
      g_checks["nativeEmptyLabel"] = done_or_error(dremin::create_window(unlabelled));
      g_checks["closeNowhere"] = done_or_error(dremin::close_window("nope"));
      g_checks["titleNowhere"] = done_or_error(dremin::set_title("nope", "x"));
    });
  });
}

const json& expected_checks() {
  static const json expected = [] {
    const std::string label_rule =
        R"(: a label may only hold letters, digits, "-", "/", ":" and "_")";
    const json refused_create = {{"error", "Command plugin:window|create not allowed by ACL"}};
    const json hello = {{"from", "native code"}};
    return json{
        {"pages",
         {{"main",
           {{"supports", {{"ok", true}}},
            {"created", {{"ok", nullptr}}},
            {"duplicate", {{"error", R"(a window labelled "second" already exists)"}}},
            {"malformedLabel", {{"error", "invalid window label \"two words\"" + label_rule}}},
            {"noLabel",
             {{"error",
               "invalid args `options` for command `create`: expected a window "
               "description with its `label`"}}},
            {"unknownKey",
             {{"error",
               "invalid args `options` for command `create`: unknown key `colour` in "
               "the window description"}}},
            {"unsupported", {{"error", "windows[third].shadow is not supported on this platform"}}},
            {"all", {{"ok", {"main", "second"}}}}}},
          {"second",
           {{"label", "second"}, {"title", {{"ok", "Second"}}}, {"create", refused_create}}},
          {"native",
           {{"label", "native"}, {"title", {{"ok", "Native"}}}, {"create", refused_create}}}}},
        {"afterPageCreate", {"main", "second"}},
        {"offMainThread",
         {"windows can only be reached from the main thread; post the call with dispatch",
          "pages can only be reached from the main thread; post the call with dispatch"}},
        {"nativeCreate", "done"},
        {"nativeDuplicate", R"(a window labelled "main" already exists)"},
        {"nativeEmptyLabel", "invalid window label \"\"" + label_rule},
        {"closeNowhere", R"(no window labelled "nope")"},
        {"titleNowhere", R"(no window labelled "nope")"},
        {"afterNativeCreate", {"main", "native", "second"}},
        {"setTitle", "done"},
        {"emitAll", "done"},
        {"emitAllBadName", R"(event names may only hold letters, digits, "-", "/", ":" and "_")"},
        {"heard", {{"main", hello}, {"native", hello}, {"second", hello}}},
        {"renamed", {"Renamed", "windows opened", "/second.html"}},
        {"closeNative", "done"},
        {"afterClosing", json::array({"main"})},
        {"mainAnswers", "windows main"},
    };
  }();
  return expected;
}

// Once the second and the native window are gone, the first one still answers; native code
// then closes it, the last one, which ends the run.
void check_the_first_window_stays() {
  g_posters.clear();
  g_checks["afterClosing"] = labels();
  dremin::eval("main", "return document.title;", nullptr, [](dremin::Result<json> title) {
    g_checks["mainAnswers"] = value_or_error(title);
    g_checks["pages"] = g_reports;
    g_checks["heard"] = g_heard;
    g_verdict = g_checks == expected_checks() ? "all right" : "wrong: " + g_checks.dump();
    if (auto closed = dremin::close_window("main"); !closed) {
      dremin::fatal("cannot close the first window: " + closed.error().message);
    }
  });
}

// Each step waits for what the pages and hooks reported before it.
void advance() {
  if (g_exit_mode) return;
  const auto reported = [](const char* label) { return g_reports.contains(label); };
  if (!g_opened_natively && reported("main") && reported("second")) {
    g_opened_natively = true;
    progress("the first page opened the second window");
    g_checks["afterPageCreate"] = labels();
    open_natively();
  }
  if (!g_said_hello && reported("native")) {
    g_said_hello = true;
    progress("native code opened a window");
    g_checks["afterNativeCreate"] = labels();
    g_checks["setTitle"] = done_or_error(dremin::set_title("native", "Renamed"));
    g_checks["emitAll"] = done_or_error(dremin::emit_all("hello", {{"from", "native code"}}));
    g_checks["emitAllBadName"] = done_or_error(dremin::emit_all("bad name", 1));
  }
  const bool second_closed = std::ranges::find(g_closed, "second") != g_closed.end();
  if (!g_renamed && g_heard.size() == 3 && second_closed) {
    g_renamed = true;
    progress("every window heard hello; the second one closed itself");
    // The window's title as set, and the document it shows: its own page, not the first one's.
    dremin::eval("native",
                 "return [await window.__DREMIN_INTERNALS__.invoke('plugin:window|title'), "
                 "document.title, location.pathname];",
                 nullptr, [](dremin::Result<json> title) {
                   g_checks["renamed"] = value_or_error(title);
                   g_checks["closeNative"] = done_or_error(dremin::close_window("native"));
                 });
  }
}

void window_closed(const std::string& label) {
  g_closed.push_back(label);
  progress("closed " + label);
  if (label == "native") {
    check_the_first_window_stays();
  } else {
    advance();
  }
}

std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : " ") + label;
  return text;
}

void run_ended(int code) {
  if (g_exit_mode) {
    const auto open = dremin::windows();
    const bool created =
        g_reports.value("main", json()).value("created", json()) == json{{"ok", nullptr}};
    std::printf("windows: exit %d with %s open, %s closed%s\n", code,
                open ? joined(*open).c_str() : open.error().message.c_str(),
                g_closed.empty() ? "none" : joined(g_closed).c_str(),
                created ? "" : ("; reports " + g_reports.dump()).c_str());
  } else {
    std::printf("windows: %s; closed %s; exit %d\n", g_verdict.c_str(), joined(g_closed).c_str(),
                code);
  }
  std::fflush(stdout);
}

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  if (request.command == "whoami") {
    request.reply.send(dremin::CommandReply::success(json(request.window_label)));
    return true;
  }
  if (request.command == "page_report" || request.command == "heard") {
    json& into = request.command == "heard" ? g_heard : g_reports;
    const char* key = request.command == "heard" ? "payload" : "report";
    into[request.window_label] = args != nullptr ? args->value(key, json()) : json();
    request.reply.send(dremin::CommandReply::success(nullptr));
    advance();
    return true;
  }
  request.reply.release();
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  g_exit_mode = argc > 1 && std::string_view{argv[1]} == "exit";
  auto context = test_app::one_window("vn.example.dremin-windows", "windows main");
  if (g_exit_mode) {
    context.config.windows.front().url = {dremin::WebviewUrl::Kind::App, "exit.html"};
  }
  context.permissions = dremin_test::windows_page::make_page_permissions();
  context.assets = dremin_test::windows_page::make_asset_bundle();
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(handle).on_window_closed(window_closed).on_exit(run_ended);
  test_app::run(std::move(builder), std::move(context));
}
