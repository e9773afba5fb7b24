// The application's own commands, registered one by one with typed arguments and replies.
//
//   struct NewTask { std::string title; int priority = 0; };
//   NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NewTask, title, priority)
//   struct Added { std::uint64_t id; };
//   NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Added, id)
//
//   builder.command("add_task", [](const NewTask& task) -> dremin::Result<Added> { ... });
//
// The page's argument object converts to the handler's argument type, and the handler's value to
// the reply, through nlohmann-json's from_json and to_json. The forms of a handler:
//
//   (const Args&) -> Result<R>              answers now; Args is the argument object's type
//   (const nlohmann::json&) -> Result<R>    answers now with the raw argument JSON
//   () -> Result<R>                         answers now, whatever arguments came
//   (const Args&, ReplyChannel) -> void     answers later (also () and json forms), through
//                                           the channel, with send_result or ReplyChannel::send
//
// R may be any type with a to_json, nlohmann::json itself or void (Status, answering null); a
// handler may also return R without a Result. An error result answers the call with its message.
//
// Handlers run on the main thread, one call at a time, so what they share needs no lock; they
// must not block it. A kept ReplyChannel may be sent from any thread: off the main thread the
// reply is posted there (see ReplyChannel). An exception escaping a handler answers the call
// with "command <name> failed: <what>".
//
// Arguments are read as the shell's other argument readers read them, with the same texts:
// the argument object's members are Args's fields (a payload that is not an object has none;
// members Args does not name are ignored). A field that is missing is refused with
// "invalid args `title` for command `add_task`: command add_task missing required key title",
// one of another type with "invalid args `priority` for command `add_task`: invalid type:
// string \"high\", expected a number"; a field of a nested struct is named by its path
// (`due.day`). When several fields are wrong, the first by name is reported. Numbers take
// what nlohmann-json converts to them (true counts as 1, 2.5 as 2 for an int). Args must be
// default-constructible, and its default value convert to JSON (it shows which fields exist);
// an object that Args's own from_json refuses as a whole, with no one field to blame, answers
// as an exception does.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "dremin/bridge.hpp"
#include "dremin/result.hpp"

namespace dremin {

namespace commands_detail {

// The refusal of a payload that `decode` (which throws on failure) does not take, described
// against `shape`, the JSON of a default argument value: which field, and why.
Error refused_args(std::string_view command, const Payload& payload, const nlohmann::json& shape,
                   const std::function<void(const nlohmann::json&)>& decode);

// The refusal of a bytes payload for a command that takes a JSON value.
Error bytes_refused(std::string_view command);

// The argument object of a call: `payload` when it is an object, else an empty one.
const nlohmann::json& argument_object(const nlohmann::json& payload);

template <typename R>
struct is_result : std::false_type {};
template <typename T>
struct is_result<Result<T>> : std::true_type {};

// A handler's parameter list, read from its call operator (or its function type).
template <typename F>
struct signature : signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <typename R, typename... A>
struct signature<R (*)(A...)> {
  using parameters = std::tuple<std::remove_cvref_t<A>...>;
};
template <typename R, typename... A>
struct signature<R(A...)> : signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct signature<R (C::*)(A...)> : signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct signature<R (C::*)(A...) const> : signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct signature<R (C::*)(A...) noexcept> : signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct signature<R (C::*)(A...) const noexcept> : signature<R (*)(A...)> {};

// Whether a two-parameter list ends with the reply channel.
template <typename Parameters>
struct ends_with_channel : std::false_type {};
template <typename Args>
struct ends_with_channel<std::tuple<Args, ReplyChannel>> : std::true_type {};

}  // namespace commands_detail

// The arguments of `command` from `payload` as Args, or the page's error text.
template <typename Args>
Result<Args> read_args(std::string_view command, const Payload& payload) {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if constexpr (std::is_same_v<Args, nlohmann::json>) {
    if (json == nullptr) return commands_detail::bytes_refused(command);
    return *json;
  } else {
    static_assert(std::is_default_constructible_v<Args>,
                  "a command's argument type must be default-constructible");
    if (json != nullptr) {
      try {
        return commands_detail::argument_object(*json).get<Args>();
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): described below
      }
    }
    return commands_detail::refused_args(
        command, payload, nlohmann::json(Args{}),
        [](const nlohmann::json& candidate) { static_cast<void>(candidate.get<Args>()); });
  }
}

// The reply for a handler's result: its value as JSON (null for none), or its error.
template <typename R>
CommandReply reply_of(R&& result) {
  using Value = std::remove_cvref_t<R>;
  if constexpr (commands_detail::is_result<Value>::value) {
    if (!result) return CommandReply::error(std::forward<R>(result).error().message);
    if constexpr (std::is_void_v<typename Value::value_type>) {
      return CommandReply::success(nullptr);
    } else {
      return CommandReply::success(nlohmann::json(std::forward<R>(result).value()));
    }
  } else {
    return CommandReply::success(nlohmann::json(std::forward<R>(result)));
  }
}

// Sends a handler's result through its kept channel, from any thread.
template <typename R>
void send_result(ReplyChannel& reply, R&& result) {
  reply.send(reply_of(std::forward<R>(result)));
}

// A table of the application's commands by name. It is itself a CommandHandler: a request for a
// name it holds is handled (and answered exactly once), any other is released unanswered.
class Commands {
 public:
  // Adds `handler` (one of the forms above) as `name`; a later one of the same name replaces it.
  template <typename Handler>
  Commands& add(std::string name, Handler handler) {
    entries_.insert_or_assign(std::move(name), entry_of(std::move(handler)));
    return *this;
  }

  [[nodiscard]] bool contains(std::string_view name) const;
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  bool operator()(CommandRequest request) const;

 private:
  using Entry = std::function<void(CommandRequest&)>;

  // The reply for what `handler` returns: a result, a value, or nothing (null).
  template <typename Handler, typename... Args>
  static CommandReply answer_of(Handler& handler, Args&&... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<Handler&, Args...>>) {
      handler(std::forward<Args>(args)...);
      return CommandReply::success(nullptr);
    } else {
      return reply_of(handler(std::forward<Args>(args)...));
    }
  }

  template <typename Handler>
  static Entry entry_of(Handler handler) {
    using Parameters = commands_detail::signature<Handler>::parameters;
    constexpr std::size_t kCount = std::tuple_size_v<Parameters>;
    if constexpr (kCount == 0) {
      return [handler = std::move(handler)](CommandRequest& request) mutable {
        request.reply.send(answer_of(handler));
      };
    } else if constexpr (kCount == 1 &&
                         std::is_same_v<std::tuple_element_t<0, Parameters>, ReplyChannel>) {
      return [handler = std::move(handler)](CommandRequest& request) mutable {
        handler(std::move(request.reply));
      };
    } else {
      using Args = std::tuple_element_t<0, Parameters>;
      static_assert(kCount == 1 || commands_detail::ends_with_channel<Parameters>::value,
                    "a command handler takes (), (args), (reply) or (args, reply)");
      return [handler = std::move(handler)](CommandRequest& request) mutable {
        Result<Args> args = read_args<Args>(request.command, request.payload);
        if (!args) {
          request.reply.send(CommandReply::error(std::move(args).error().message));
          return;
        }
        if constexpr (kCount == 1) {
          request.reply.send(answer_of(handler, std::move(args).value()));
        } else {
          handler(std::move(args).value(), std::move(request.reply));
        }
      };
    }
  }

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace dremin
