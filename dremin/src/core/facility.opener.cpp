// The opener facility: opens URLs and files with the system's default handler, within the
// page permissions, and hands the page's new-window link clicks to the default browser.
#include "dremin/facilities/opener.hpp"

#include <filesystem>
#include <memory>

#include "core/backend.hpp"
#include "core/opener_scope.hpp"
#include "dremin/args.hpp"
#include "dremin/scripts/page_scripts.hpp"

namespace dremin::facilities {
namespace {

// The reply of a call that finishes later; std::function needs a copyable holder.
using SharedReply = std::shared_ptr<ReplyChannel>;

// Moves the reply channel out of the request, so request.reply must not be used afterwards. The
// commands call this only in their last statement, once no early error reply is left to send.
SharedReply share(CommandRequest& request) {
  return std::make_shared<ReplyChannel>(std::move(request.reply));
}

// The returned callback holds its own share of the channel, so it can run after the request is
// gone. Success is answered with a null value, failure with the outcome's message.
OpenFinished reply_when_done(SharedReply reply) {
  return [reply = std::move(reply)](Status outcome) {
    reply->send(outcome ? CommandReply::success(nullptr)
                        : CommandReply::error(std::move(outcome).error().message));
  };
}

// A missing record gives a default Scope, not an error, so the scope check still runs and weighs
// it together with request.grant. The scope is read anew for each call.
Scope opener_scope(AppHandle& app) {
  const ScopeRecord* found = find_global_scope(app.permissions(), "opener");
  return found == nullptr ? Scope{} : read_scope(*found);
}

// Reads `key` as text and `with` as an optional program name.
struct Target {
  std::string text;
  // Empty when no program was named; the scope check and the backend both receive it in that
  // state.
  std::optional<std::string> program;
};

// Every failure is reworded to name the argument and the command, so the caller can send the
// message to the page as it is.
Result<Target> read_target(std::string_view command, std::string_view key, const Payload& payload) {
  auto text = extract_string_arg(command, key, payload);
  if (!text) {
    return Error{invalid_args_message(key, command, text.error().message)};
  }
  auto program = extract_optional_arg(command, "with", payload);
  if (!program) {
    return Error{invalid_args_message("with", command, program.error().message)};
  }
  const std::optional<nlohmann::json>& with = *program;
  // Two layers are unwrapped: the Result says whether reading worked, the optional whether a value
  // was given. A value such as 5 is refused, since dropping it would open the target with a
  // program the page did not ask for.
  if (with && !with->is_string()) {
    return Error{invalid_args_message("with", command, invalid_type_message(*with, "a string"))};
  }
  return Target{std::move(text).value(),
                with ? std::optional<std::string>{with->get<std::string>()} : std::nullopt};
}

// An existing absolute path, or the reason it is not one.
std::optional<std::string> path_problem(const std::string& path) {
  const std::filesystem::path file{path};
  if (path.empty() || !file.is_absolute()) {
    return "`" + path + "` is not an absolute path";
  }
  // With an error_code, exists reports a failed lookup through the argument and does not throw out
  // of the command. Only the boolean decides here.
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    return "`" + path + "` does not exist";
  }
  return std::nullopt;
}

// Each command answers its request by one route: a refusal sends an error at once and returns,
// while an accepted call moves the channel into a callback that the backend runs when it has
// finished.
class Opener final : public Facility {
 public:
  [[nodiscard]] std::string name() const override { return "opener"; }
  [[nodiscard]] std::string page_script() const override {
    return std::string{scripts::kOpenerLinks};
  }

  // Must run before handle, which dereferences the pointer. The application is not owned and has
  // to outlive this object.
  void initialize(AppHandle& app) override { app_ = &app; }

  // The result tells whether the command is known, not whether it succeeded: a refused URL still
  // gives true, because its error has been sent. On false the request is untouched and still
  // unanswered.
  bool handle(std::string_view command, CommandRequest& request) override {
    if (command == "open_url") {
      open_url(request, *app_);
    } else if (command == "open_path") {
      open_path(request, *app_);
    } else if (command == "reveal_item_in_dir") {
      reveal_item_in_dir(request, *app_);
    } else {
      return false;
    }
    return true;
  }

 private:
  AppHandle* app_ = nullptr;

  static void open_url(CommandRequest& request, AppHandle& app) {
    auto target = read_target("open_url", "url", request.payload);
    if (!target) {
      request.reply.send(CommandReply::error(target.error().message));
      return;
    }
    // From here on only the URL returned by the check is used, not the text the page sent.
    auto url =
        opener::check_url_scope(opener_scope(app), request.grant, target->text, target->program);
    if (!url) {
      request.reply.send(CommandReply::error(url.error().message));
      return;
    }
    app.backend().open_uri(*url, target->program, reply_when_done(share(request)));
  }

  static void open_path(CommandRequest& request, AppHandle& app) {
    auto target = read_target("open_path", "path", request.payload);
    if (!target) {
      request.reply.send(CommandReply::error(target.error().message));
      return;
    }
    auto path =
        opener::check_path_scope(opener_scope(app), request.grant, target->text, target->program);
    if (!path) {
      request.reply.send(CommandReply::error(path.error().message));
      return;
    }
    // Looked at after the scope check, so a page outside its scope gets that refusal and does not
    // learn whether the file exists.
    if (auto problem = path_problem(*path)) {
      request.reply.send(CommandReply::error("open_path: " + *problem));
      return;
    }
    // The path is turned into a URI so that files and URLs share one backend call.
    Backend& backend = app.backend();
    backend.open_uri(backend.file_uri(*path), target->program, reply_when_done(share(request)));
  }

  static void reveal_item_in_dir(CommandRequest& request, AppHandle& app) {
    auto paths = extract_arg("reveal_item_in_dir", "paths", request.payload);
    if (!paths) {
      request.reply.send(CommandReply::error(
          invalid_args_message("paths", "reveal_item_in_dir", paths.error().message)));
      return;
    }
    // One wrong element refuses the whole list: both [] and ["/tmp/a", 3] end here, which lets the
    // loop below call get without a type check.
    if (!paths->is_array() || paths->empty() ||
        !std::ranges::all_of(*paths, [](const nlohmann::json& path) { return path.is_string(); })) {
      request.reply.send(CommandReply::error(invalid_args_message(
          "paths", "reveal_item_in_dir", "expected a non-empty sequence of paths")));
      return;
    }
    std::vector<std::string> items;
    // The backend is called only after the loop, so if the second of three paths is missing, the
    // page gets that one error and nothing is revealed.
    for (const auto& path : *paths) {
      items.push_back(path.get<std::string>());
      if (auto problem = path_problem(items.back())) {
        request.reply.send(CommandReply::error("reveal_item_in_dir: " + *problem));
        return;
      }
    }
    app.backend().reveal_items(items, reply_when_done(share(request)));
  }
};

}  // namespace

std::unique_ptr<Facility> make_opener() {
  return std::make_unique<Opener>();
}

}  // namespace dremin::facilities
