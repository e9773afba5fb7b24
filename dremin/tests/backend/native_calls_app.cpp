// A Dremin application whose native code calls into its page: threads post work to the main
// thread, which emits events to the page's listeners; once the page reports what it heard,
// scripts run in the page and their results, errors and awaited values come back; a typed
// command answers from a thread of its own. The process
// prints "native calls: all right" when everything was as expected, what was not otherwise.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dremin/app.hpp"
#include "dremin/main_thread.hpp"
#include "dremin/page.hpp"
#include "dremin/permission_tables.hpp"
#include "dremin/runtime.hpp"
#include "dremin_test/native_page/asset_bundle.hpp"
#include "test_app.hpp"

namespace {

using nlohmann::json;

constexpr int kThreads = 4;
constexpr int kPosts = 50;
// The text every event carries; the page expects the same.
// The longest script result this app takes, as JSON text: a string of it less its quotes comes
// back, one character more does not.
constexpr std::size_t kLargestResult = 4096;
// The longest call it takes; the page sends a longer one.
constexpr std::size_t kLargestCall = 65536;
// The text every event carries; the page expects the same.
constexpr const char* kText = "quote \" backslash \\ </script> ' \u2028 ${x} ✓";

// Filled when the page sends "start" and emptied when it sends "report", which joins the threads.
std::vector<std::jthread> g_posters;
// Guards g_off_thread, which the first poster writes and the main thread reads later.
std::mutex g_off_thread_lock;
std::string g_off_thread;  // what emit said when called off the main thread

// `sum_later` {a, b} -> {sum}, answered from a thread of its own.
struct Terms {
  int a = 0;
  int b = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Terms, a, b)
struct Sum {
  int sum = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Sum, sum)
std::vector<std::jthread> g_repliers;

void sum_later(const Terms& terms, dremin::ReplyChannel reply) {
  g_repliers.emplace_back([terms, reply = std::move(reply)]() mutable {
    dremin::send_result(reply, dremin::Result<Sum>{Sum{terms.a + terms.b}});
  });
}

// Success is turned into the word "sent", so a call that should have been refused but was not
// appears in the comparison as a plain mismatch.
std::string error_of(const dremin::Status& status) {
  return status ? std::string{"sent"} : status.error().message;
}

// Each thread posts its ticks with n rising from 0 to 49, so the page can check the order within a
// thread. Between threads the order is open.
void post_events() {
  for (int thread = 0; thread < kThreads; ++thread) {
    g_posters.emplace_back([thread] {
      if (thread == 0) {
        const std::scoped_lock lock(g_off_thread_lock);
        // Called directly from a poster on purpose: it has to be refused with an error and deliver
        // nothing, so it does not add to the 200 ticks.
        g_off_thread = error_of(dremin::emit("main", "tick", {{"thread", -1}}));
      }
      for (int n = 0; n < kPosts; ++n) {
        // The numbers are captured by value, because the posted work may run after the loop has
        // moved on or the thread has ended.
        dremin::dispatch([thread, n] {
          if (auto sent =
                  dremin::emit("main", "tick", {{"thread", thread}, {"n", n}, {"text", kText}});
              !sent) {
            dremin::fatal("emit failed: " + sent.error().message);
          }
        });
      }
      // Posted after the thread's ticks under a name of its own, so it is not counted among them.
      // The result is discarded.
      dremin::dispatch([] { (void)dremin::emit("main", "unheard", json::object()); });
    });
  }
}

// The scripts run one after another once the page has reported; `checks` collects what each
// one gave back.
void run_scripts(json report) {
  auto checks = std::make_shared<json>(json{{"page", std::move(report)}});
  {
    const std::scoped_lock lock(g_off_thread_lock);
    (*checks)["offMainThread"] = g_off_thread;
  }
  auto text = [](const dremin::Result<json>& outcome) {
    return outcome ? *outcome : json{{"error", outcome.error().message}};
  };
  dremin::eval(
      "main", "return document.title + args.suffix;", {{"suffix", kText}},
      [=](dremin::Result<json> titled) {
        (*checks)["titled"] = text(titled);
        dremin::eval(
            "main", "throw new Error('boom ' + args.n);", {{"n", 7}},
            [=](dremin::Result<json> thrown) {
              (*checks)["thrown"] = text(thrown);
              dremin::eval(
                  "main",
                  "return await new Promise((done) => setTimeout(() => done({sum: args.a + "
                  "args.b}), 0));",
                  {{"a", 40}, {"b", 2}}, [=](dremin::Result<json> awaited) {
                    (*checks)["awaited"] = text(awaited);
                    dremin::eval(
                        "main", "return 'x'.repeat(args.n);", {{"n", kLargestResult - 2}},
                        [=](dremin::Result<json> largest) {
                          (*checks)["largest"] = largest && largest->is_string()
                                                     ? largest->get<std::string>().size()
                                                     : 0;
                          dremin::eval(
                              "main", "return 'x'.repeat(args.n);", {{"n", kLargestResult - 1}},
                              [=](dremin::Result<json> too_long) {
                                (*checks)["tooLong"] = text(too_long);
                                dremin::eval(
                                    "nope", "return 1;", nullptr,
                                    [=](dremin::Result<json> nowhere) {
                                      (*checks)["nowhere"] = text(nowhere);
                                      const json& page = (*checks)["page"];
                                      const json& thrown_value = (*checks)["thrown"];
                                      const bool right =
                                          page.value("ticks", 0) == kThreads * kPosts &&
                                          page.value("inOrder", false) &&
                                          page.value("intact", false) &&
                                          page.value("stray", -1) == 0 &&
                                          page["later"] == json{{"sum", 42}} &&
                                          page.value("refusedLater", "") ==
                                              "invalid args `a` for command `sum_later`: invalid "
                                              "type: string \"x\", expected a number" &&
                                          page.value("tooLong", "") ==
                                              "the call is longer than 65536 characters, the most "
                                              "the shell "
                                              "takes" &&
                                          page["refusals"] ==
                                              json{"no window labelled \"nope\"",
                                                   "event names may only hold letters, digits, "
                                                   "\"-\", \"/\", \":\" and \"_\""} &&
                                          (*checks)["offMainThread"] ==
                                              "pages can only be reached from the main thread; "
                                              "post the call with "
                                              "dispatch" &&
                                          (*checks)["titled"] ==
                                              std::string{"native calls"} + kText &&
                                          thrown_value.contains("error") &&
                                          thrown_value["error"].get<std::string>().find("boom 7") !=
                                              std::string::npos &&
                                          (*checks)["awaited"] == json{{"sum", 42}} &&
                                          (*checks)["largest"] == kLargestResult - 2 &&
                                          (*checks)["tooLong"]
                                                  .value("error", "")
                                                  .find(
                                                      "the script's result is longer than 4096 "
                                                      "characters, the most the "
                                                      "shell takes") != std::string::npos &&
                                          (*checks)["nowhere"] ==
                                              json{{"error", "no window labelled \"nope\""}};
                                      if (right) {
                                        std::printf("native calls: all right\n");
                                      } else {
                                        std::printf("native calls: wrong: %s\n",
                                                    checks->dump().c_str());
                                      }
                                      std::fflush(stdout);
                                      dremin::exit_process(0);
                                    });
                              });
                        });
                  });
            });
      });
}

bool handle(dremin::CommandRequest request) {
  const auto* args = std::get_if<json>(&request.payload);
  if (request.command == "start") {
    request.reply.send(dremin::CommandReply::success(json{
        error_of(dremin::emit("nope", "tick", 1)), error_of(dremin::emit("main", "bad name", 1))}));
    post_events();
    return true;
  }
  if (request.command == "report") {
    request.reply.send(dremin::CommandReply::success(nullptr));
    // Every post was made once the page heard every event, and every reply once it came.
    g_posters.clear();
    g_repliers.clear();
    run_scripts(args != nullptr ? args->value("report", json()) : json());
    return true;
  }
  request.reply.release();
  return false;
}

}  // namespace

int main() {
  auto context = test_app::one_window("vn.example.dremin-native-calls", "native calls");
  context.permissions.allowed_commands = test_app::kListenInMain;
  context.assets = dremin_test::native_page::make_asset_bundle();
  auto builder = dremin::Builder::with_defaults();
  builder.limits({.call = kLargestCall, .script_result = kLargestResult});
  builder.command("sum_later", sum_later).invoke_handler(handle);
  test_app::run(std::move(builder), std::move(context));
}
