// The command router and `greet`, as the shell hands requests to them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "dremin/bridge.hpp"
#include "lib.hpp"

namespace {

using dremin::CommandReply;
using nlohmann::json;

// What one routed request led to: `replies` counts every call of the reply callback, while `reply`
// keeps only the latest, so a test can tell one answer from two.
struct Outcome {
  bool handled = false;
  std::optional<CommandReply> reply;
  int replies = 0;
};

// Runs the router synchronously. The callback holds a reference to the local `outcome`, so this
// suits only commands that reply before the router returns.
Outcome route(std::string command, dremin::Payload payload) {
  Outcome outcome;
  auto state = std::make_shared<dremin::ReplyState>([&outcome](CommandReply reply) {
    ++outcome.replies;
    outcome.reply = std::move(reply);
  });
  dremin::CommandRequest request{.command = std::move(command),
                                 .payload = std::move(payload),
                                 .reply = dremin::ReplyChannel{state},
                                 .grant = {},
                                 .window_label = "main"};
  outcome.handled = ravo::CommandRouter{}(std::move(request));
  // The count is checked before the send below, which goes to the same state and could raise it.
  if (!outcome.handled) {
    EXPECT_EQ(outcome.replies, 0) << "a request that is not handled gets no reply";
    // The shell answers it itself; stop the state from settling the call on its own.
    state->send(CommandReply::error("not found"));
  }
  return outcome;
}

// What follows the name in the greeting; with "Chào " in front, the tests compare the whole text
// byte for byte.
constexpr std::string_view kTail = "! Lời chào này do phần C++ viết.";

TEST(Greet, WritesTheNameUnchangedIntoTheTemplate) {
  // An "e" followed by two combining marks, U+0302 (CC 82) and U+0303 (CC 83). A greeting that
  // composed them into one character would differ in its bytes and fail.
  const std::string nfd = "Nguye\xCC\x82\xCC\x83n";
  // The empty name, outer spaces, markup, quotes and 100,000 letters show that nothing is trimmed,
  // escaped or cut.
  for (const std::string& name :
       {std::string{}, std::string{"Lan"}, std::string{"  Lan  "}, std::string{"<b>&\"\\\n"}, nfd,
        std::string(100'000, 'x'), std::string{"李 🌸"}}) {
    EXPECT_EQ(ravo::greet(name), "Chào " + name + std::string{kTail});
  }
}

TEST(CommandRouter, AnswersGreetWithTheGreetingAsAJsonString) {
  // The extra key must not disturb the command: arguments it does not know are ignored.
  const Outcome outcome = route("greet", json{{"name", "Lan"}, {"other", 1}});
  ASSERT_TRUE(outcome.handled);
  ASSERT_EQ(outcome.replies, 1);
  EXPECT_EQ(outcome.reply->kind, CommandReply::Kind::Success);
  EXPECT_EQ(outcome.reply->value, json("Chào Lan" + std::string{kTail}));
}

TEST(CommandRouter, ArgumentErrorsAreHandledErrorReplies) {
  const std::string prefix = "invalid args `name` for command `greet`: ";
  const std::string missing = "command greet missing required key name";
  const std::string type = "invalid type: ";
  const std::string expected = ", expected a borrowed string";
  // A payload without an exact `name` key counts as missing, whether it is an object, null, an
  // array or a string. A key that is present with a null value is a type error instead.
  // 18446744073709551615 is the largest 64-bit unsigned integer, so one more is parsed, and
  // reported, as floating point.
  const struct {
    dremin::Payload payload;
    std::string message;
  } cases[] = {
      {json::object(), missing},
      {json(nullptr), missing},
      {json::array({"Lan"}), missing},
      {json("Lan"), missing},
      {json{{"Name", "Lan"}}, missing},
      {json{{"name", 42}}, type + "integer `42`" + expected},
      {json{{"name", -42}}, type + "integer `-42`" + expected},
      {json{{"name", 18446744073709551615ULL}}, type + "integer `18446744073709551615`" + expected},
      {json::parse(R"({"name": 18446744073709551616})"),
       type + "floating point `1.8446744073709552e+19`" + expected},
      {json::parse(R"({"name": 1.5})"), type + "floating point `1.5`" + expected},
      {json::parse(R"({"name": 1e3})"), type + "floating point `1000.0`" + expected},
      {json{{"name", nullptr}}, type + "null" + expected},
      {json{{"name", true}}, type + "boolean `true`" + expected},
      {json{{"name", false}}, type + "boolean `false`" + expected},
      {json{{"name", json::array()}}, type + "sequence" + expected},
      {json{{"name", json::object()}}, type + "map" + expected},
      {std::vector<std::uint8_t>{1, 2, 3},
       "command greet expected a value for key name but the IPC call used a bytes payload"},
  };
  for (const auto& test_case : cases) {
    const Outcome outcome = route("greet", test_case.payload);
    ASSERT_TRUE(outcome.handled);
    ASSERT_EQ(outcome.replies, 1);
    EXPECT_EQ(outcome.reply->kind, CommandReply::Kind::Error);
    EXPECT_EQ(outcome.reply->value, json(prefix + test_case.message));
  }
}

TEST(CommandRouter, MatchesOnlyTheExactName) {
  // Case, outer whitespace, a longer or shorter name and a plugin prefix each make a different
  // command. `route` also checks that none of them got a reply.
  for (const char* command : {"Greet", "GREET", " greet", "greet ", "greet\n", "greetx", "gree", "",
                              "plugin:app|greet"}) {
    EXPECT_FALSE(route(command, json{{"name", "Lan"}}).handled) << command;
  }
}

}  // namespace
