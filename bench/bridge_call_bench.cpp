// The native side of one large call, as the GTK shell runs it, without the engine's IPC: the
// call's text read out of its JavaScriptCore value, decoded, greeted, the reply written and
// handed back as a JavaScriptCore string. Prints the median and min–max of each step.
// Usage: bridge_call_bench [MiB of the name] [rounds]   (build in Release for real figures)
#include <jsc/jsc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bridge_protocol.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 5> kSteps = {"value to text", "decode", "greet", "reply text",
                                               "reply value"};

double milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 41;
  JSCContext* context = jsc_context_new();
  // The call as the page's bridge writes it, with a name of the given size (not all ASCII).
  const std::string name = "Lan " + std::string(static_cast<std::size_t>(mebibytes) << 20U, 'a');
  const std::string call = R"({"cmd":"greet","kind":"json","args":{"name":")" + name + "\"}}";
  JSCValue* value = jsc_value_new_string(context, call.c_str());

  std::array<std::vector<double>, kSteps.size()> times;
  std::size_t sink = 0;
  for (long round = 0; round < rounds; ++round) {
    const auto t0 = Clock::now();
    char* text = jsc_value_to_string(value);
    const auto t1 = Clock::now();
    auto decoded = dremin::bridge::decode_call(text);
    const auto t2 = Clock::now();
    auto& payload = std::get<nlohmann::json>(std::get<dremin::bridge::Call>(decoded).payload);
    const std::string& given = payload["name"].get_ref<const std::string&>();
    std::string greeting = "Chào " + given + "! Lời chào này do phần C++ viết.";
    auto reply = dremin::CommandReply::success(std::move(greeting));
    const auto t3 = Clock::now();
    const std::string reply_text = dremin::bridge::encode_reply(round, reply);
    const auto t4 = Clock::now();
    JSCValue* answer = jsc_value_new_string(context, reply_text.c_str());
    const auto t5 = Clock::now();
    sink += reply_text.size() + static_cast<std::size_t>(jsc_value_is_string(answer));
    g_object_unref(answer);
    g_free(text);
    const std::array<Clock::time_point, kSteps.size() + 1> marks = {t0, t1, t2, t3, t4, t5};
    for (std::size_t step = 0; step < kSteps.size(); ++step) {
      times[step].push_back(milliseconds(marks[step], marks[step + 1]));
    }
  }
  std::printf("%ld MiB name, %ld rounds (median, min-max, ms)\n", mebibytes, rounds);
  double total = 0;
  for (std::size_t step = 0; step < kSteps.size(); ++step) {
    auto& figures = times[step];
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2];
    total += median;
    std::printf("  %-14s %7.2f  (%.2f-%.2f)\n", kSteps[step], median, figures.front(),
                figures.back());
  }
  std::printf("  %-14s %7.2f\n", "in all", total);
  g_object_unref(value);
  g_object_unref(context);
  return sink == 0 ? 1 : 0;
}
