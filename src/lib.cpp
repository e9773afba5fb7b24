#include "lib.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "context.hpp"
#include "dremin/app.hpp"
#include "dremin/args.hpp"
#include "dremin/facilities/opener.hpp"
#include "dremin/runtime.hpp"

namespace ravo {
namespace {

// Whether this is a development build, as the build says (RAVO_DEVELOPMENT).
constexpr bool kDevelopmentBuild = RAVO_DEVELOPMENT != 0;
// 8 * 1024 * 1024 bytes, the 8MiB named in the thread-creation error below; change both together.
constexpr std::size_t kContextThreadStack = 8'388'608;
// Printed with %s through data(), so it must view a whole literal that ends in a null.
constexpr std::string_view kContextThreadName = "generated dremin context creation";

}  // namespace

dremin::AppContext build_context_on_its_own_thread(
    const std::function<dremin::AppContext()>& builder) {
  std::optional<dremin::AppContext> context;
  const dremin::Status started = dremin::run_on_thread_with_stack(
      kContextThreadName, kContextThreadStack, [&context, &builder] {
        try {
          context.emplace(builder());
        } catch (const std::bad_alloc& error) {
          // Running out of memory is a fatal failure of this thread, not the builder's own
          // panic: it is reported here and ends the process without the exit code path.
          dremin::fatal(std::string{"memory allocation failed: "} + error.what());
        } catch (const std::exception& error) {
          // The panic reports allocate nothing, and a report that cannot be written has
          // nowhere else to go: the process ends with the panic's exit code all the same.
          static_cast<void>(std::fprintf(stderr, "thread '%.*s' (%llu) panicked:\n%s\n",
                                         static_cast<int>(kContextThreadName.size()),
                                         kContextThreadName.data(), dremin::current_thread_id(),
                                         error.what()));
        } catch (...) {
          static_cast<void>(std::fprintf(stderr, "thread '%.*s' (%llu) panicked\n",
                                         static_cast<int>(kContextThreadName.size()),
                                         kContextThreadName.data(), dremin::current_thread_id()));
        }
      });
  if (!started) {
    dremin::fatal("unable to create thread with 8MiB stack: " + started.error().message);
  }
  if (!context) {
    static_cast<void>(
        std::fputs("the generated Dremin `Context` panicked during creation\n", stderr));
    dremin::exit_process(101);
  }
  return std::move(*context);
}

std::string greet(std::string_view name) {
  constexpr std::string_view kOpening = "Chào ";
  constexpr std::string_view kClosing = "! Lời chào này do phần C++ viết.";
  std::string greeting;
  // The sizes count UTF-8 bytes, not letters, which is what reserve needs to fit the whole
  // greeting in one allocation.
  greeting.reserve(kOpening.size() + name.size() + kClosing.size());
  greeting += kOpening;
  greeting += name;
  greeting += kClosing;
  return greeting;
}

bool CommandRouter::operator()(dremin::CommandRequest request) const {
  if (request.command != "greet") {
    request.reply.release();
    return false;
  }
  // Only the payload is moved out; `command` and `reply` are still needed for the answer below.
  auto name = dremin::extract_string_arg(request.command, "name", std::move(request.payload),
                                         request.grant);
  if (!name) {
    request.reply.send(dremin::CommandReply::error(
        dremin::invalid_args_message("name", request.command, name.error().message)));
    return true;
  }
  request.reply.send(dremin::CommandReply::success(greet(*name)));
  return true;
}

void launch() {
  auto builder = dremin::Builder::with_defaults();
  builder.facility(dremin::facilities::make_opener());
  builder.invoke_handler(CommandRouter{});
  builder.development(kDevelopmentBuild);
  dremin::AppContext context = build_context_on_its_own_thread(build_app_context);
  const dremin::Error error = std::move(builder).run(std::move(context));
  dremin::fatal("error while running dremin application: " + error.message);
}

}  // namespace ravo
