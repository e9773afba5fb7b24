// The command bridge without a window: decoding what a page sends, and routing a call to
// exactly one reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "core/bridge_protocol.hpp"
#include "core/dispatch.hpp"
#include "permission_table_store.hpp"

namespace {

using dremin::CommandReply;
using nlohmann::json;
namespace bridge = dremin::bridge;

// Each std::get doubles as a check: if decode_call answered with an InvalidCall instead of a Call,
// it would throw and fail the test.
TEST(BridgeProtocol, DecodesTheCommandAndPayload) {
  auto call = std::get<bridge::Call>(bridge::decode_call(
      R"({"cmd":"plugin:window|title","kind":"json","args":{"label":"main"}})"));
  EXPECT_EQ(call.command, "plugin:window|title");
  EXPECT_EQ(std::get<json>(call.payload), (json{{"label", "main"}}));

  // NUL and any other character are part of the name; raw bytes travel as Base64.
  call = std::get<bridge::Call>(
      bridge::decode_call(R"({"cmd":"gr\u0000eet","kind":"bytes","args":"AAEC/w=="})"));
  // The explicit length 6 counts the NUL; built from the literal alone, the expected string would
  // end after "gr".
  EXPECT_EQ(call.command, std::string("gr\0eet", 6));
  // "AAEC" decodes to 0, 1, 2, and "/w==" to the single byte 255, so the sample covers both the
  // extra Base64 alphabet and the padding.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call.payload),
            (std::vector<std::uint8_t>{0, 1, 2, 255}));

  // No arguments at all read as an empty object.
  call = std::get<bridge::Call>(bridge::decode_call(R"({"cmd":"greet","kind":"json"})"));
  EXPECT_EQ(std::get<json>(call.payload), json::object());
}

TEST(BridgeProtocol, AnswersUnreadableCallsWithAnError) {
  // The brackets balance, so the text is well-formed JSON and depth is the only ground for
  // refusing it. 100,000 levels would also strain a parser that recurses once per level.
  const std::string deep = R"({"cmd":"greet","kind":"json","args":)" + std::string(100'000, '[') +
                           std::string(100'000, ']') + "}";
  const struct {
    std::string text;
    // Only the start of the message is compared, so wording after it may change freely. Byte
    // positions count from 1: in "not json" the "n" could begin null, and byte 2, the "o", is the
    // first that cannot fit. For the lone high surrogate, byte 52 is the closing quote, where the
    // second half of the pair had to begin.
    std::string message_start;
  } cases[] = {
      {"not json", "the call is not valid JSON: unexpected text at byte 2"},
      {"", "the call is not valid JSON: the text is empty"},
      {R"({"cmd":"greet")", "the call is not valid JSON: the text ends too early"},
      {R"({"cmd":"greet","kind":"json","args":{"name":"\ud800"}})",
       "the call is not valid JSON: a string holds a lone UTF-16 surrogate at byte 52"},
      {R"({"cmd":"gr\udc00eet","kind":"json"})",
       "the call is not valid JSON: a string holds a lone UTF-16 surrogate at byte 16"},
      {"{\"cmd\":\"greet\",\"kind\":\"json\",\"args\":{\"name\":\"\xff\"}}",
       "the call is not valid JSON: a string holds bytes that are not UTF-8 at byte 46"},
      {"{\"cmd\":\"gr\teet\",\"kind\":\"json\"}",
       "the call is not valid JSON: a string holds an unescaped control character at byte 11"},
      {R"({"cmd":"greet","kind":"json","args":1e999})",
       "the call is not valid JSON: a number is too large"},
      {deep, "the call is nested too deeply"},
      {R"([1,2])", "the call has no command name and payload kind"},
      {R"({"cmd":42,"kind":"json"})", "the call has no command name and payload kind"},
      {R"({"cmd":"greet"})", "the call has no command name and payload kind"},
      {R"({"cmd":"greet","kind":"xml","args":{}})",
       "invalid arguments for command greet: unknown payload kind \"xml\""},
      {R"({"cmd":"greet","kind":"bytes","args":"no base64!"})",
       "invalid arguments for command greet: the bytes payload is not Base64"},
      {R"({"cmd":"greet","kind":"bytes","args":[1,2]})",
       "invalid arguments for command greet: the bytes payload is not Base64"},
  };
  for (const auto& test_case : cases) {
    const auto decoded = bridge::decode_call(test_case.text);
    // ASSERT rather than EXPECT, because the std::get below would throw on a decoded Call. The
    // printed text is cut to 40 characters, as the deep case is over 200,000 long.
    ASSERT_TRUE(std::holds_alternative<bridge::InvalidCall>(decoded))
        << test_case.text.substr(0, 40);
    const std::string& message = std::get<bridge::InvalidCall>(decoded).message;
    EXPECT_TRUE(message.starts_with(test_case.message_start))
        << test_case.text.substr(0, 40) << ": " << message;
    // The parser's own wording never reaches the page.
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
  }
}

TEST(BridgeProtocol, LimitsNestingToExactly512WhateverTheStringsHold) {
  const auto nested = [](std::size_t depth, const std::string& inside) {
    // The outer object counts as the first level, hence depth - 1 arrays: nested(512, "1") is one
    // object and 511 arrays. depth must be at least 1, since the unsigned subtraction would wrap
    // at 0.
    return R"({"cmd":"greet","kind":"json","args":)" + std::string(depth - 1, '[') + inside +
           std::string(depth - 1, ']') + "}";
  };
  // Brackets and escaped quotes inside strings are text, not nesting.
  const std::string brackets = R"("[[{\"\\[[")";
  // The limit is pinned from both sides: 512 levels pass, 513 do not. nested(512, "[]") is refused
  // because its innermost empty array is level 513, while the same depth around the bracket string
  // passes. A scanner that took the escaped quote for the end of the string would count the
  // brackets after it and refuse that one too.
  const struct {
    std::string text;
    bool refused_as_too_deep;
  } cases[] = {
      {nested(512, "1"), false}, {nested(512, brackets), false}, {nested(513, "1"), true},
      {nested(512, "[]"), true}, {nested(513, brackets), true},
  };
  for (const auto& test_case : cases) {
    const auto decoded = bridge::decode_call(test_case.text);
    const auto* invalid = std::get_if<bridge::InvalidCall>(&decoded);
    if (test_case.refused_as_too_deep) {
      // Stops the test before the null pointer is read on the next line.
      ASSERT_NE(invalid, nullptr) << test_case.text.substr(0, 40);
      EXPECT_EQ(invalid->message, "the call is nested too deeply");
    } else {
      // The streamed message is evaluated only when the expectation fails; when it passes, invalid
      // is null and is not read.
      EXPECT_TRUE(std::holds_alternative<bridge::Call>(decoded)) << invalid->message;
    }
  }
  // A text that goes wrong before it nests too deeply says where it goes wrong.
  const auto broken =
      bridge::decode_call(R"({"cmd":"greet","kind":"json","args":[x)" + std::string(1000, '['));
  // The "x" is byte 38, at depth 2, and the 1000 brackets come after it. Counting the brackets of
  // the whole text before parsing would report the depth instead, so this fixes the order in which
  // the two errors are found.
  EXPECT_EQ(std::get<bridge::InvalidCall>(broken).message,
            "the call is not valid JSON: unexpected text at byte 38");
}

TEST(BridgeProtocol, EncodesRepliesWithTheirCallAndInvalidUtf8Replaced) {
  EXPECT_EQ(bridge::encode_reply(7, CommandReply::success("Chào \"Lan\"\n")),
            R"({"id":7,"ok":true,"value":"Chào \"Lan\"\n"})");
  // The byte FF cannot occur in UTF-8 and becomes U+FFFD, encoded EF BF BD. The JSON library's
  // default dump throws on such a string, so the encoder has to ask for replacement.
  EXPECT_EQ(bridge::encode_reply(8, CommandReply::error("Command \xff not found")),
            "{\"id\":8,\"ok\":false,\"value\":\"Command \xEF\xBF\xBD not found\"}");
  // In this encoding bytes become an array of numbers; encode_wire_reply, tested below, carries
  // them as Base64.
  EXPECT_EQ(bridge::encode_reply(9, CommandReply::success(nlohmann::json::binary({0, 255, 7}))),
            R"({"id":9,"ok":true,"value":[0,255,7]})");
}

// Each reply takes the form its value calls for, where the transport carries arrays and strings.
TEST(BridgeProtocol, ChoosesTheReplyFormForTheValue) {
  using Form = bridge::WireReply::Form;
  // Exactly kLongReply characters, so the threshold is inclusive: a string of this length already
  // takes the long form.
  const std::string long_text(bridge::kLongReply, 'x');
  struct Case {
    const char* what;
    CommandReply reply;
    Form form;
    std::string text;
    // For the long string this views long_text, which therefore has to outlive the table. It stays
    // empty for the other forms, whose content is in text.
    std::string_view string;
  };
  // Short strings skip JSON: the id, then "," for success or ";" for an error, then the raw text,
  // so an empty string is just "7,". A string with a NUL or invalid UTF-8 falls back to the JSON
  // envelope, where it can be escaped or repaired. For bytes, text is the bare Base64 and the id
  // travels only in the id field.
  const Case cases[] = {
      {"a short string", CommandReply::success("Chào Lan"), Form::Text, "7,Chào Lan", {}},
      {"a short error", CommandReply::error("no"), Form::Text, "7;no", {}},
      {"an empty string", CommandReply::success(""), Form::Text, "7,", {}},
      {"a long string", CommandReply::success(long_text), Form::LongString, "", long_text},
      {"a string with a NUL",
       CommandReply::success(std::string("a\0b", 3)),
       Form::Text,
       R"({"id":7,"ok":true,"value":"a\u0000b"})",
       {}},
      {"a string that is not UTF-8",
       CommandReply::error("\xff"),
       Form::Text,
       "{\"id\":7,\"ok\":false,\"value\":\"\xEF\xBF\xBD\"}",
       {}},
      {"bytes", CommandReply::success(json::binary({0, 1, 2, 255})), Form::Bytes, "AAEC/w==", {}},
      {"an object",
       CommandReply::success(json{{"n", 1}}),
       Form::Text,
       R"({"id":7,"ok":true,"value":{"n":1}})",
       {}},
  };
  for (const auto& c : cases) {
    const bridge::WireReply wire = bridge::encode_wire_reply(7, c.reply);
    EXPECT_EQ(wire.form, c.form) << c.what;
    EXPECT_EQ(wire.id, 7) << c.what;
    EXPECT_EQ(wire.ok, c.reply.kind == CommandReply::Kind::Success) << c.what;
    EXPECT_EQ(wire.text, c.text) << c.what;
    // Sizes are enough here; the check after the loop compares the addresses.
    EXPECT_EQ(wire.string.size(), c.string.size()) << c.what;
  }
  // A long string is the reply's own bytes, not a copy.
  const CommandReply long_reply = CommandReply::success(long_text);
  // Equal data pointers mean the wire reply borrows the string inside the CommandReply, so the
  // reply must stay alive and unchanged until the wire form has been used.
  EXPECT_EQ(bridge::encode_wire_reply(1, long_reply).string.data(),
            long_reply.value.get_ref<const std::string&>().data());
}

TEST(BridgeProtocol, ReadsTheForwardersTextEnvelope) {
  const auto envelope =
      bridge::read_text_envelope("k3y\ndremin://localhost\n9a\n42\n{\"cmd\":\"greet\"}\nmore");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->key, "k3y");
  EXPECT_EQ(envelope->origin, "dremin://localhost");
  EXPECT_EQ(envelope->frame, "9a");
  EXPECT_EQ(envelope->id, 42);
  // Only the first four line breaks separate fields; everything after them is the call, including
  // its own line breaks.
  EXPECT_EQ(envelope->call, "{\"cmd\":\"greet\"}\nmore");
  // In turn: nothing at all, no id, an id with trailing text, an empty id, and a missing field. In
  // the last one "42" moves up into the frame's place and "{}" is left where the id should end.
  for (const char* broken : {"", "k\no\nf\n", "k\no\nf\n4x\n{}", "k\no\nf\n\n{}", "k\no\n42\n{}"}) {
    EXPECT_FALSE(bridge::read_text_envelope(broken)) << broken;
  }
}

// A JSON envelope carries its call as text or as values; either way the call reads alike.
TEST(BridgeProtocol, ReadsTheCallOfAJsonEnvelope) {
  auto as_text = bridge::read_json_message(
      R"({"key":"k","frame":"9a","id":4,"call":"{\"cmd\":\"greet\",\"kind\":\"json\",\"args\":{\"name\":\"Lan\"}}"})");
  auto as_values = bridge::read_json_message(
      R"({"key":"k","frame":"9a","id":5,"cmd":"greet","args":{"name":"Lan"}})");
  ASSERT_TRUE(as_text && as_values);
  auto text_call = bridge::read_json_call(*as_text);
  auto values_call = bridge::read_json_call(*as_values);
  ASSERT_TRUE(text_call && values_call);
  EXPECT_EQ(text_call->key, "k");
  EXPECT_EQ(values_call->frame, "9a");
  EXPECT_EQ(text_call->id, 4);
  EXPECT_EQ(values_call->id, 5);
  // A call carried as text is left undecoded in call and still has to go through decode_call,
  // whereas one carried as values arrives already decoded in read. The comparison below brings
  // both to a Call first.
  EXPECT_FALSE(text_call->read);
  ASSERT_TRUE(values_call->read);
  const auto from_text = std::get<bridge::Call>(bridge::decode_call(text_call->call));
  const auto& from_values = std::get<bridge::Call>(*values_call->read);
  EXPECT_EQ(from_text.command, from_values.command);
  EXPECT_EQ(std::get<json>(from_text.payload), std::get<json>(from_values.payload));
  // Not a call, or too deep to read.
  for (const char* other : {R"({"key":"k","id":1})", R"({"id":"1","call":"{}"})", "[1]", "{"}) {
    // Either stage may refuse the text: reading the envelope or finding a call in it. The || keeps
    // an empty message from being dereferenced.
    auto message = bridge::read_json_message(other);
    EXPECT_TRUE(!message || !bridge::read_json_call(*message)) << other;
  }
  EXPECT_FALSE(
      bridge::read_json_message(R"({"id":1,"cmd":"x","args":)" + std::string(100'000, '[')));
  // This form has no payload kind, so its message asks for an argument object where decode_call's
  // asks for a kind.
  EXPECT_EQ(
      std::get<bridge::InvalidCall>(bridge::decode_values_call(json{{"args", json::object()}}))
          .message,
      "the call has no command name and argument object");
}

TEST(BridgeProtocol, KeysCompareWhole) {
  EXPECT_TRUE(bridge::same_key("0123abcd", "0123abcd"));
  // A comparison bounded by the shorter length would accept the empty, shortened and lengthened
  // keys; the last two differ only in their final or first character.
  for (const char* other : {"", "0123abc", "0123abcd0", "0123abcD", "1123abcd"}) {
    EXPECT_FALSE(bridge::same_key("0123abcd", other)) << other;
  }
}

// ---- routing ----

class EchoFacility final : public dremin::Facility {
 public:
  [[nodiscard]] std::string name() const override { return "echo"; }
  // The command arrives without its "plugin:echo|" prefix. The three outcomes are a reply, false
  // for an unknown command, and an exception, whose text dispatch_command puts into the error
  // reply.
  bool handle(std::string_view command, dremin::CommandRequest& request) override {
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

// "other" and "plugin:missing|x" are granted although nothing answers them, so those calls pass
// the permission check and reach the not-found errors. "plugin:echo|denied" is left out on
// purpose, to be stopped at the check itself.
dremin::permissions::PagePermissions echo_permissions() {
  dremin::permissions::PagePermissions permissions;
  dremin::permissions::GrantEntry entry;
  entry.windows = {"main"};
  for (const char* key :
       {"plugin:echo|say", "plugin:echo|throw", "plugin:echo|other", "plugin:missing|x"}) {
    permissions.grants.allowed_commands[key] = {entry};
  }
  return permissions;
}

class Dispatch : public testing::Test {
 protected:
  Dispatch() { facilities_.emplace("echo", std::make_unique<EchoFacility>()); }

  // Returns a copy of the replies that came before dispatch_command returned. Later ones still
  // land in replies_, because the sink captures the fixture.
  std::vector<CommandReply> call(const std::string& command, bool local = true) {
    replies_.clear();
    auto state = std::make_shared<dremin::ReplyState>(
        [this](CommandReply reply) { replies_.push_back(std::move(reply)); });
    const dremin::CallSite site{.origin = local ? "dremin://localhost" : "http://127.0.0.1:8000",
                                .local_origin = local,
                                .window_label = "main"};
    const dremin::CommandRoutes routes{permissions_.tables(), facilities_, handler_};
    dremin::dispatch_command(routes, site, command, json{{"name", "x"}}, std::move(state));
    return replies_;
  }

  // Declared before kept_ and so destroyed after it: a channel dropped without an answer sends an
  // error through the sink, which writes here.
  std::vector<CommandReply> replies_;

  const dremin_test::PermissionTableStore permissions_{echo_permissions()};
  dremin::Facilities facilities_;
  dremin::CommandHandler handler_ = [this](dremin::CommandRequest request) {
    if (request.command == "keep") {
      // Moving the channel out keeps it alive past the handler's return. In "forget" it dies with
      // the request instead, which produces the error about a dropped request.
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
};

TEST_F(Dispatch, EveryCallGetsExactlyOneReplyWithTheShellsMessages) {
  // Permission is decided before lookup: "hello" from a remote origin is refused although the
  // handler knows it, and "plugin:echo|denied" is refused rather than not found. The application's
  // own "hello" needs no grant from a local page, while the grant of "plugin:echo|say" does not
  // extend to the remote one.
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
    // Catches both a missing and a doubled reply, and guards the indexing below.
    ASSERT_EQ(replies.size(), 1U) << test_case.command;
    EXPECT_EQ(replies[0].kind, test_case.kind) << test_case.command;
    EXPECT_EQ(replies[0].value, test_case.value) << test_case.command;
  }
}

TEST_F(Dispatch, AHandlerMayAnswerAfterReturning) {
  EXPECT_TRUE(call("keep").empty());
  kept_.send(CommandReply::success("later"));
  // Reads the member, since the vector returned by call was copied before the answer came.
  ASSERT_EQ(replies_.size(), 1U);
  EXPECT_EQ(replies_[0].value, "later");
  // The death test runs the second send in a child process, so replies_ here is unaffected, and
  // "sent twice" is matched against what the child writes to standard error.
  EXPECT_DEATH(kept_.send(CommandReply::success("again")), "sent twice");
}

// A page whose web process ended: its open calls are settled with an error at once, and what
// their handlers send later goes nowhere (neither to the page nor as a second reply).
TEST(ReplyState, ACallSettledForAGonePageTakesNoFurtherReply) {
  std::vector<CommandReply> replies;
  const auto sink = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
  auto open = std::make_shared<dremin::ReplyState>(sink);
  dremin::ReplyChannel handler{open};
  open->settle_for_gone_page(CommandReply::error("gone"));
  // After settling, a late send is silently ignored, unlike a second send on a channel already
  // answered, which ends the process.
  handler.send(CommandReply::success("late"));
  open->settle_for_gone_page(CommandReply::error("again"));

  auto answered = std::make_shared<dremin::ReplyState>(sink);
  answered->send(CommandReply::success("in time"));
  answered->settle_for_gone_page(CommandReply::error("gone"));

  // Five attempts, two replies: for open the first settlement wins over the late send and the
  // second settlement; for answered the handler's reply wins over the settlement.
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(replies[0].kind, CommandReply::Kind::Error);
  EXPECT_EQ(replies[0].value, "gone");
  EXPECT_EQ(replies[1].kind, CommandReply::Kind::Success);
  EXPECT_EQ(replies[1].value, "in time");
}

}  // namespace
