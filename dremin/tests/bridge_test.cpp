// The command bridge without a window: decoding what a page sends, and routing a call to
// exactly one reply.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/bridge_protocol.hpp"
#include "core/dispatch.hpp"

namespace {

using dremin::CommandReply;
using nlohmann::json;
namespace bridge = dremin::bridge;

constexpr std::string_view kKey = "0123456789abcdef";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bridge::Decoded decode(std::string_view url, std::string_view body) {
  return bridge::decode_call(url, bytes_of(body), kKey);
}

TEST(BridgeProtocol, DropsRequestsWithoutTheKey) {
  for (const char* url : {"dremin-ipc://localhost/greet?payload=json",
                          "dremin-ipc://localhost/greet?key=&payload=json",
                          "dremin-ipc://localhost/greet?key=0123456789abcdeF&payload=json",
                          "dremin-ipc://localhost/greet?key=0123456789abcdef0&payload=json",
                          "dremin://localhost/greet?key=0123456789abcdef&payload=json",
                          "dremin-ipc://localhost/greet"}) {
    EXPECT_TRUE(std::holds_alternative<bridge::DroppedCall>(decode(url, "{}"))) << url;
  }
  // An empty key never matches, even an empty one.
  EXPECT_TRUE(std::holds_alternative<bridge::DroppedCall>(
      bridge::decode_call("dremin-ipc://localhost/greet?key=&payload=json", {}, "")));
}

TEST(BridgeProtocol, DecodesTheCommandAndPayload) {
  auto call = std::get<bridge::Call>(
      decode("dremin-ipc://localhost/plugin%3Awindow%7Ctitle?key=0123456789abcdef&payload=json",
             R"({"label":"main"})"));
  EXPECT_EQ(call.command, "plugin:window|title");
  EXPECT_EQ(std::get<json>(call.payload), (json{{"label", "main"}}));

  call = std::get<bridge::Call>(
      decode("dremin-ipc://localhost/gr%00eet%ff?payload=bytes&key=0123456789abcdef",
             std::string_view{"\x00\x01", 2}));
  EXPECT_EQ(call.command, std::string("gr\0eet\xff", 7));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call.payload), (std::vector<std::uint8_t>{0, 1}));
}

TEST(BridgeProtocol, AnswersUnreadableArgumentsWithAnError) {
  const std::string url = "dremin-ipc://localhost/greet?key=0123456789abcdef&payload=";
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const struct {
    std::string url;
    std::string body;
    std::string message_start;
  } cases[] = {
      {url + "json", "not json", "the arguments are not valid JSON"},
      {url + "json", "", "the arguments are not valid JSON"},
      {url + "json", "{\"name\": \"\xff\"}", "the arguments are not valid JSON"},
      {url + "json", "{\"name\":\"\\ud800\"}", "the arguments are not valid JSON"},
      {url + "json", deep, "the arguments are nested too deeply"},
      {url + "xml", "{}", "unknown payload kind \"xml\""},
  };
  for (const auto& test_case : cases) {
    const auto decoded = decode(test_case.url, test_case.body);
    ASSERT_TRUE(std::holds_alternative<bridge::InvalidCall>(decoded))
        << test_case.body.substr(0, 20);
    EXPECT_TRUE(std::get<bridge::InvalidCall>(decoded).message.starts_with(test_case.message_start))
        << std::get<bridge::InvalidCall>(decoded).message;
  }
}

TEST(BridgeProtocol, EncodesRepliesAsJsonWithInvalidUtf8Replaced) {
  EXPECT_EQ(bridge::encode_reply(CommandReply::success("Chào \"Lan\"\n")),
            "\"Chào \\\"Lan\\\"\\n\"");
  EXPECT_EQ(bridge::encode_reply(CommandReply::error("Command \xff not found")),
            "\"Command \xEF\xBF\xBD not found\"");
}

// ---- routing ----

class NoApp final : public dremin::AppHandle {
 public:
  [[nodiscard]] const dremin::AppConfig& config() const override { return config_; }
  [[nodiscard]] const dremin::PackageIdentity& package() const override { return package_; }
  [[nodiscard]] const dremin::ResolvedGrants& grants() const override { return grants_; }

 private:
  dremin::AppConfig config_;
  dremin::PackageIdentity package_;
  dremin::ResolvedGrants grants_;
};

class EchoPlugin final : public dremin::Plugin {
 public:
  [[nodiscard]] std::string name() const override { return "echo"; }
  bool handle(std::string_view command, dremin::CommandRequest& request,
              dremin::AppHandle& /*app*/) override {
    if (command == "throw") {
      throw std::runtime_error("broken");
    }
    if (command != "say") {
      return false;
    }
    request.reply.send(CommandReply::success(std::get<json>(request.payload)));
    return true;
  }
};

class Dispatch : public testing::Test {
 protected:
  Dispatch() {
    plugins_.emplace("echo", std::make_unique<EchoPlugin>());
    dremin::GrantEntry entry;
    entry.windows = {"main"};
    for (const char* key :
         {"plugin:echo|say", "plugin:echo|throw", "plugin:echo|other", "plugin:missing|x"}) {
      permissions_.grants.allowed_commands[key] = {entry};
    }
  }

  std::vector<CommandReply> call(const std::string& command, bool local = true) {
    replies_.clear();
    auto state = std::make_shared<dremin::ReplyState>(
        [this](CommandReply reply) { replies_.push_back(std::move(reply)); });
    const dremin::CallSite site{.origin = local ? "dremin://localhost" : "http://127.0.0.1:8000",
                                .local_origin = local,
                                .window_label = "main",
                                .webview_label = "main"};
    const dremin::CommandRoutes routes{permissions_, plugins_, handler_, app_};
    dremin::dispatch_command(routes, site, command, json{{"name", "x"}}, std::move(state));
    return replies_;
  }

  std::vector<CommandReply> replies_;

  dremin::PagePermissions permissions_;
  std::map<std::string, std::unique_ptr<dremin::Plugin>> plugins_;
  dremin::CommandHandler handler_ = [this](dremin::CommandRequest request) {
    if (request.command == "keep") {
      kept_ = std::move(request.reply);  // answered later
      return true;
    }
    if (request.command == "forget") {
      return true;  // claims the request, then drops its channel
    }
    if (request.command != "hello") {
      return false;
    }
    request.reply.send(CommandReply::success("hi"));
    return true;
  };
  dremin::ReplyChannel kept_;
  NoApp app_;
};

TEST_F(Dispatch, EveryCallGetsExactlyOneReplyWithTheShellsMessages) {
  const struct {
    std::string command;
    bool local;
    CommandReply::Kind kind;
    json value;
  } cases[] = {
      {"hello", true, CommandReply::Kind::Success, "hi"},
      {"hello", false, CommandReply::Kind::Error, "Command hello not allowed by ACL"},
      {"nope", true, CommandReply::Kind::Error, "Command nope not found"},
      {"forget", true, CommandReply::Kind::Error,
       "the command handler dropped the request without replying"},
      {"plugin:echo|say", true, CommandReply::Kind::Success, json{{"name", "x"}}},
      {"plugin:echo|say", false, CommandReply::Kind::Error,
       "Command plugin:echo|say not allowed by ACL"},
      {"plugin:echo|other", true, CommandReply::Kind::Error, "Command plugin:echo|other not found"},
      {"plugin:echo|throw", true, CommandReply::Kind::Error,
       "command plugin:echo|throw failed: broken"},
      {"plugin:echo|denied", true, CommandReply::Kind::Error,
       "Command plugin:echo|denied not allowed by ACL"},
      {"plugin:missing|x", true, CommandReply::Kind::Error, "plugin missing not found"},
  };
  for (const auto& test_case : cases) {
    const auto replies = call(test_case.command, test_case.local);
    ASSERT_EQ(replies.size(), 1U) << test_case.command;
    EXPECT_EQ(replies[0].kind, test_case.kind) << test_case.command;
    EXPECT_EQ(replies[0].value, test_case.value) << test_case.command;
  }
}

TEST_F(Dispatch, AHandlerMayAnswerAfterReturning) {
  EXPECT_TRUE(call("keep").empty());
  kept_.send(CommandReply::success("later"));
  ASSERT_EQ(replies_.size(), 1U);
  EXPECT_EQ(replies_[0].value, "later");
  EXPECT_DEATH(kept_.send(CommandReply::success("again")), "sent twice");
}

}  // namespace
