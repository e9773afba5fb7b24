// Typed application commands: arguments read into structs with the shell's texts, results as
// replies, unknown names passed on, and replies sent later from another thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/main_thread_queue.hpp"
#include "dremin/app.hpp"
#include "dremin/commands.hpp"

namespace tasks {

// The zero and empty defaults are not fallbacks when reading JSON. The macro below fetches keys
// with at(), which throws on an absent key, so both day and month are required.
struct Due {
  int day = 0;
  std::string month;
};
// This must stay in the namespace of the type, because the JSON library finds the conversion
// functions by argument-dependent lookup. Member names become the JSON keys, so renaming a member
// changes what callers must send.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Due, day, month)

struct NewTask {
  std::string title;
  int priority = 0;
  bool urgent = false;
  // A struct inside the arguments, so a fault within it is expected to be reported with a dotted
  // key such as due.day.
  Due due;
  std::vector<std::string> tags;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NewTask, title, priority, urgent, due, tags)

struct Added {
  std::uint64_t id = 0;
  std::string summary;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Added, id, summary)

dremin::Result<Added> add_task(const NewTask& task) {
  // Success and failure both convert to the Result, so a refusal travels as a value and is
  // expected to reach the page as the bare message, without the invalid args prefix.
  if (task.title.empty()) return dremin::Error{"a task needs a title"};
  // The id is fixed, which lets the tests compare whole replies. Day 3 and month Tết with the
  // title Mua gạo give the summary "Mua gạo by 3 Tết".
  return Added{7, task.title + " by " + std::to_string(task.due.day) + " " + task.due.month};
}

}  // namespace tasks

namespace {

using dremin::CommandReply;
using nlohmann::json;

// What the page's side would see of one call. Counting replies as well as keeping the last one
// lets a test tell no answer, one answer and a repeated answer apart.
struct Outcome {
  bool handled = false;
  int replies = 0;
  std::optional<CommandReply> reply;
  // Stays the id of no thread until a reply arrives, then names the thread that ran the sink.
  std::thread::id replied_on;
};

// A request for `command` whose reply lands in `outcome`.
dremin::CommandRequest request_for(std::string command, dremin::Payload payload, Outcome& outcome) {
  // The sink holds outcome by reference, so the outcome must outlive the reply state and any reply
  // still waiting in a queue. Each reply overwrites the last, and the counter shows if there was
  // more than one.
  auto state = std::make_shared<dremin::ReplyState>([&outcome](CommandReply reply) {
    ++outcome.replies;
    outcome.reply = std::move(reply);
    outcome.replied_on = std::this_thread::get_id();
  });
  // The request becomes the holder of the reply state through its channel. If the last holder goes
  // away unanswered, the state itself replies with an error, which also lands in outcome.
  return dremin::CommandRequest{.command = std::move(command),
                                .payload = std::move(payload),
                                .reply = dremin::ReplyChannel{std::move(state)},
                                .grant = {},
                                .window_label = "main"};
}

// Suits handlers that answer or drop the request before they return. The sink refers to the local
// outcome, so a channel kept for later would write to an object that is gone; the threaded test
// builds its own Outcome for that reason.
Outcome call(const dremin::CommandHandler& handler, std::string command, dremin::Payload payload) {
  Outcome outcome;
  outcome.handled = handler(request_for(std::move(command), std::move(payload), outcome));
  return outcome;
}

// The arguments that are accepted as they stand; the cases below change one or two places in a
// copy. A braced list of pairs that start with a string becomes an object, while the one-item list
// for tags becomes an array.
json valid_task() {
  return {{"title", "Mua gạo"},
          {"priority", 2},
          {"urgent", true},
          {"due", {{"day", 3}, {"month", "Tết"}}},
          {"tags", {"chợ"}}};
}

// Works on its own copy of base, so calls can be nested to make several changes. An empty optional
// removes the member, whereas nullptr becomes a held JSON null and is stored as a value.
json with(json base, const json::json_pointer& at, std::optional<json> value) {
  if (value) {
    // Indexing a mutable object by pointer creates a member that is absent, which is how /note and
    // /due/year are added.
    base[at] = std::move(*value);
  } else {
    // Erasing goes through the parent, since a member can only be removed from its container. For
    // /due/day the parent is /due and the erased key is day.
    base[at.parent_pointer()].erase(at.back());
  }
  return base;
}

TEST(Commands, ReadsTheArgumentObjectWithTheShellsTexts) {
  dremin::Commands commands;
  commands.add("add_task", tasks::add_task);
  const std::string invalid = "invalid args `";
  // Starts with the backtick that closes the key name opened at the end of invalid, so a key is
  // always placed between the two.
  const std::string of = "` for command `add_task`: ";
  // For title this gives: invalid args `title` for command `add_task`: command add_task missing
  // required key title. The key appears twice, dotted in both places when it is nested.
  const auto missing = [&](const std::string& key) {
    return invalid + key + of + "command add_task missing required key " + key;
  };
  // The kind carries the offending value for scalars, as in integer `42` or string "high", but
  // only the word sequence for an array and null for a null.
  const auto wrong = [&](const std::string& key, const std::string& kind,
                         const std::string& expected) {
    return invalid + key + of + "invalid type: " + kind + ", expected " + expected;
  };
  // The cases that send no usable object expect due to be named, not title, although title is
  // declared first: fields are taken in name order, and due sorts before priority, tags, title and
  // urgent.
  const json added = {{"id", 7}, {"summary", "Mua gạo by 3 Tết"}};
  const struct {
    const char* what;
    dremin::Payload payload;
    CommandReply expected;
  } cases[] = {
      {"a whole object", valid_task(), CommandReply::success(added)},
      {"extra fields, nested too",
       with(with(valid_task(), "/note"_json_pointer, "x"), "/due/year"_json_pointer, 2027),
       CommandReply::success(added)},
      {"a missing field", with(valid_task(), "/title"_json_pointer, std::nullopt),
       CommandReply::error(missing("title"))},
      {"a string of another type", with(valid_task(), "/title"_json_pointer, 42),
       CommandReply::error(wrong("title", "integer `42`", "a string"))},
      {"a number of another type", with(valid_task(), "/priority"_json_pointer, "high"),
       CommandReply::error(wrong("priority", "string \"high\"", "a number"))},
      {"a boolean of another type", with(valid_task(), "/urgent"_json_pointer, json::array()),
       CommandReply::error(wrong("urgent", "sequence", "a boolean"))},
      {"a sequence of another type", with(valid_task(), "/tags"_json_pointer, "chợ"),
       CommandReply::error(wrong("tags", "string \"chợ\"", "a sequence"))},
      {"a sequence of wrong items", with(valid_task(), "/tags"_json_pointer, json{1}),
       CommandReply::error(invalid + "tags" + of + "type must be string, but is number")},
      {"a missing nested struct", with(valid_task(), "/due"_json_pointer, std::nullopt),
       CommandReply::error(missing("due"))},
      {"a nested struct of another type", with(valid_task(), "/due"_json_pointer, "mai"),
       CommandReply::error(wrong("due", "string \"mai\"", "a map"))},
      {"a missing nested field", with(valid_task(), "/due/day"_json_pointer, std::nullopt),
       CommandReply::error(missing("due.day"))},
      {"a nested field of another type", with(valid_task(), "/due/month"_json_pointer, 5),
       CommandReply::error(wrong("due.month", "integer `5`", "a string"))},
      {"two wrong fields: the first by name",
       with(with(valid_task(), "/urgent"_json_pointer, 1), "/title"_json_pointer, nullptr),
       CommandReply::error(wrong("title", "null", "a string"))},
      {"not an object", json::array({"Mua gạo"}), CommandReply::error(missing("due"))},
      {"no arguments", json(nullptr), CommandReply::error(missing("due"))},
      {"bytes", std::vector<std::uint8_t>{1, 2},
       CommandReply::error(invalid + "due" + of +
                           "command add_task expected a value for key due but the IPC call used "
                           "a bytes payload")},
      {"an error result", with(valid_task(), "/title"_json_pointer, ""),
       CommandReply::error("a task needs a title")},
  };
  // The exact count comes first and is an ASSERT, because the lines after it dereference the
  // optional reply. A refused argument still counts as handled: the name was known, so nothing
  // else should try it.
  for (const auto& test_case : cases) {
    const Outcome outcome = call(commands, "add_task", test_case.payload);
    EXPECT_TRUE(outcome.handled) << test_case.what;
    ASSERT_EQ(outcome.replies, 1) << test_case.what;
    EXPECT_EQ(outcome.reply->kind, test_case.expected.kind) << test_case.what;
    EXPECT_EQ(outcome.reply->value, test_case.expected.value) << test_case.what;
  }
}

TEST(Commands, HandlersWithoutArgumentsOrWithRawJsonAnswerTheirResults) {
  // Captured by reference, so the handler's own runs are counted apart from the replies it
  // produces.
  int listed = 0;
  dremin::Commands commands;
  // With no parameter there is nothing to read, so neither the extra object nor the bytes payload
  // in the cases below leads to a refusal.
  commands.add("list", [&listed]() -> dremin::Result<std::vector<std::string>> {
    ++listed;
    return std::vector<std::string>{"a", "b"};
  });
  // A json parameter receives the payload unread, so even a plain string passes. Bytes are not
  // JSON and are refused before the handler runs.
  commands.add("echo", [](const json& args) { return args; });
  // Done carries no value, so success is expected to reach the page as null.
  commands.add("clear", []() -> dremin::Status { return dremin::Done{}; });
  commands.add("refuse", []() -> dremin::Status { return dremin::Error{"not now"}; });
  const struct {
    const char* command;
    dremin::Payload payload;
    CommandReply expected;
  } cases[] = {
      {"list", json{{"ignored", 1}}, CommandReply::success(json{"a", "b"})},
      {"list", std::vector<std::uint8_t>{1}, CommandReply::success(json{"a", "b"})},
      {"echo", json{{"any", {1, "two"}}}, CommandReply::success(json{{"any", {1, "two"}}})},
      {"echo", json("text"), CommandReply::success("text")},
      {"echo", std::vector<std::uint8_t>{1},
       CommandReply::error("command echo expected a JSON value but the IPC call used a bytes "
                           "payload")},
      {"clear", json::object(), CommandReply::success(nullptr)},
      {"refuse", json::object(), CommandReply::error("not now")},
  };
  for (const auto& test_case : cases) {
    const Outcome outcome = call(commands, test_case.command, test_case.payload);
    EXPECT_TRUE(outcome.handled) << test_case.command;
    ASSERT_EQ(outcome.replies, 1) << test_case.command;
    EXPECT_EQ(outcome.reply->kind, test_case.expected.kind) << test_case.command;
    EXPECT_EQ(outcome.reply->value, test_case.expected.value) << test_case.command;
  }
  // Both list cases, JSON and bytes, must have run the handler.
  EXPECT_EQ(listed, 2);
}

TEST(Commands, UnknownNamesFallThroughToTheInvokeHandler) {
  std::vector<std::string> seen_by_invoke_handler;
  auto builder = dremin::Builder::with_defaults();
  builder.command("add_task", tasks::add_task)
      .invoke_handler([&seen_by_invoke_handler](dremin::CommandRequest request) {
        seen_by_invoke_handler.push_back(request.command);
        // Returning false tells the caller that the name is not handled here. Only legacy is
        // answered and claimed.
        if (request.command != "legacy") {
          request.reply.release();
          return false;
        }
        request.reply.send(CommandReply::success("old way"));
        return true;
      });
  const dremin::CommandHandler handler = builder.command_handler();

  const Outcome typed = call(handler, "add_task", valid_task());
  EXPECT_TRUE(typed.handled);
  EXPECT_EQ(typed.reply->value["id"], 7);
  const Outcome legacy = call(handler, "legacy", json::object());
  EXPECT_TRUE(legacy.handled);
  EXPECT_EQ(legacy.reply->value, "old way");
  // Near misses of a registered name: a trailing space, another letter case and a prefix. Names
  // must match exactly, so these reach the fallback instead of the typed command.
  for (const char* unknown : {"add_task ", "Add_task", "plugin:app|add_task", ""}) {
    const Outcome outcome = call(handler, unknown, valid_task());
    EXPECT_FALSE(outcome.handled) << unknown;
    // Unanswered by the handler: the dropped state answers for it on its own.
    EXPECT_EQ(outcome.reply->value, "the command handler dropped the request without replying");
  }
  // The plain add_task is absent from the list, which shows that a registered name is settled
  // before the fallback is asked.
  EXPECT_EQ(seen_by_invoke_handler, (std::vector<std::string>{"legacy", "add_task ", "Add_task",
                                                              "plugin:app|add_task", ""}));

  auto without_invoke_handler = dremin::Builder::with_defaults();
  without_invoke_handler.command("add_task", tasks::add_task);
  EXPECT_FALSE(call(without_invoke_handler.command_handler(), "legacy", json::object()).handled);
}

// The handler returns at once and a worker answers later; the reply reaches the page's side on
// the thread that received the call, when its loop runs the posted work.
TEST(Commands, AKeptChannelAnswersLaterFromAnotherThreadOnTheReceivingThread) {
  std::promise<void> handler_returned;
  // Shared by both handlers, one run at a time. It must be joined before the next assignment,
  // since assigning to a joinable std::thread ends the program.
  std::thread worker;
  dremin::Commands commands;
  commands.add("add_later", [&](const tasks::NewTask& task, dremin::ReplyChannel reply) {
    // The worker outlives the handler call, so it takes a copy of the task and the channel itself.
    // The future is fetched here on the calling thread, before the worker starts.
    worker = std::thread(
        [task, reply = std::move(reply), returned = handler_returned.get_future()]() mutable {
          // Holds the worker until the test has seen the handler return, so the reply is certain
          // to come late and not by luck of timing.
          returned.wait();
          dremin::send_result(reply, tasks::add_task(task));
        });
  });
  // Takes the channel without arguments. Letting go of it on the worker must still produce an
  // answer, and that answer must follow the same route back to the receiving thread.
  commands.add("drop_later", [&](dremin::ReplyChannel reply) {
    worker =
        std::thread([reply = std::move(reply), returned = handler_returned.get_future()]() mutable {
          returned.wait();
          reply.release();
        });
  });
  const struct {
    const char* command;
    CommandReply expected;
  } cases[] = {
      {"add_later", CommandReply::success({{"id", 7}, {"summary", "Mua gạo by 3 Tết"}})},
      {"drop_later",
       CommandReply::error("the command handler dropped the request without replying")},
  };
  for (const auto& test_case : cases) {
    // A promise hands out its future once and can be fulfilled once, so each case needs a fresh
    // one.
    handler_returned = {};
    // Must live until the queue has been drained, because the posted reply writes into it.
    Outcome outcome;
    outcome.handled = commands(request_for(test_case.command, valid_task(), outcome));
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(outcome.replies, 0) << test_case.command;
    handler_returned.set_value();
    worker.join();
    // The worker is done, its reply is posted, and nothing reached the sink off this thread.
    EXPECT_EQ(outcome.replies, 0) << test_case.command;
    // Runs the posted work on this thread. The count moves from 0 to 1 here, and replied_on must
    // therefore be this thread's id, not the worker's.
    dremin::main_thread_queue().drain();
    ASSERT_EQ(outcome.replies, 1) << test_case.command;
    EXPECT_EQ(outcome.replied_on, std::this_thread::get_id());
    EXPECT_EQ(outcome.reply->kind, test_case.expected.kind) << test_case.command;
    EXPECT_EQ(outcome.reply->value, test_case.expected.value) << test_case.command;
  }
}

}  // namespace
