// The command bridge from a call's text to its reply: decoding the text the page's bridge
// writes ({"cmd", "kind", "args"}), the permission check for a local and a remote caller,
// routing to the opener facility or to a command router shaped like the application's
// `greet`, and the encoded reply.
//
// Input: the call's text, as the page's bridge hands it to the native side.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backend.hpp"
#include "core/bridge_protocol.hpp"
#include "core/dispatch.hpp"
#include "dremin/args.hpp"
#include "dremin/facilities/opener.hpp"
#include "fuzz_fixture/page_permissions.hpp"  // the fixture capability of window "main"
#include "fuzz_support.hpp"

namespace {

using namespace dremin;

// The platform, replaced at its boundary: nothing is ever launched, every launch "succeeds";
// nothing else of it is reached from the opener.
class NoPlatform final : public Backend {
 public:
  [[nodiscard]] bool on_main_thread() const override { return true; }
  [[nodiscard]] SettingSet honoured_settings() const override { return {}; }
  [[nodiscard]] std::span<const UnsupportedCommand> unsupported_commands() const override {
    return {};
  }
  [[nodiscard]] std::string_view app_origin() const override { return "dremin://localhost"; }
  Status init(Application& /*app*/) override { return Done{}; }
  Status fill_random(std::span<std::uint8_t> /*bytes*/) override { return Done{}; }
  int run_loop() override { return 0; }
  void quit_loop() override {}
  void exit_from_loop(int /*code*/) override {}
  void wake_for_posted_work() override {}
  void call_when_idle(std::function<void()> /*work*/) override {}
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& /*config*/) override {
    return Error{"no windows here"};
  }
  [[nodiscard]] bool opens_windows_at_run_time() const override { return false; }
  void set_dark_theme(bool /*dark*/) override {}
  [[nodiscard]] std::string folder(Folder /*which*/) const override { return {}; }
  [[nodiscard]] PathStyle path_style() const override { return PathStyle::Posix; }
  [[nodiscard]] Result<Image> decode_image(std::span<const std::uint8_t> /*bytes*/) const override {
    return Error{"no images here"};
  }
  void open_uri(const std::string& /*uri*/, const std::optional<std::string>& /*program*/,
                OpenFinished done) override {
    done(Done{});
  }
  void reveal_items(const std::vector<std::string>& /*paths*/, OpenFinished done) override {
    done(Done{});
  }
  [[nodiscard]] std::string file_uri(const std::string& absolute_path) const override {
    return "file://" + absolute_path;
  }
  void show_file_dialog(const std::string& /*window_label*/, const FileDialog& /*dialog*/,
                        FilesChosen done) override {
    done(std::optional<std::vector<std::string>>{});
  }
  void show_message_dialog(const std::string& /*window_label*/, const MessageDialog& /*dialog*/,
                           MessageAnswered done) override {
    done(false);
  }
  void read_clipboard_text(ClipboardTextRead done) override { done(std::optional<std::string>{}); }
  Status write_clipboard_text(const std::string& /*text*/) override { return Done{}; }
  void read_clipboard_image(ClipboardImageRead done) override { done(std::optional<Image>{}); }
  Status write_clipboard_image(const Image& /*image*/) override { return Done{}; }
  Status send_notification(const Notification& /*notification*/) override { return Done{}; }
  [[nodiscard]] TrayTraits tray_traits() const override { return {}; }
  void create_tray(const TrayLook& /*look*/, TrayEventReported /*reported*/,
                   MenuActivated /*activated*/, TrayMade done) override {
    done(Error{"no tray here"});
  }
};

class FuzzApp final : public AppHandle {
 public:
  explicit FuzzApp(const PermissionTables& permissions) : permissions_(permissions) {}
  [[nodiscard]] const AppConfig& config() const override { return config_; }
  [[nodiscard]] const PackageIdentity& package() const override { return package_; }
  [[nodiscard]] const PermissionTables& permissions() const override { return permissions_; }
  [[nodiscard]] Backend& backend() override { return platform_; }

 private:
  NoPlatform platform_;
  AppConfig config_;
  PackageIdentity package_;
  PermissionTables permissions_;
};

// Answers "greet" the way the application's router does; releases everything else.
bool greet_router(CommandRequest request) {
  if (request.command != "greet") {
    request.reply.release();
    return false;
  }
  auto name = extract_string_arg(request.command, "name", request.payload, request.grant);
  if (!name) {
    request.reply.send(
        CommandReply::error(invalid_args_message("name", request.command, name.error().message)));
    return true;
  }
  request.reply.send(CommandReply::success("Chào " + *name + "!"));
  return true;
}

struct Routes {
  PermissionTables permissions = fuzz_fixture::make_page_permissions();
  Facilities facilities;
  CommandHandler handler = greet_router;
  FuzzApp app{permissions};

  Routes() {
    auto opener = dremin::facilities::make_opener();
    opener->initialize(app);
    std::string name = opener->name();
    facilities.emplace(std::move(name), std::move(opener));
  }
};

// Exactly one reply, and it encodes to JSON text that reads back.
void expect_one_good_reply(const std::vector<CommandReply>& replies) {
  DREMIN_FUZZ_EXPECT(replies.size() == 1);
  const std::string encoded = bridge::encode_reply(1, replies.front());
  DREMIN_FUZZ_EXPECT(!nlohmann::json::parse(encoded, nullptr, false).is_discarded());
}

void route(const Routes& routes, const CallSite& site, const bridge::Call& call) {
  std::vector<CommandReply> replies;
  auto state = std::make_shared<ReplyState>(
      [&replies](CommandReply reply) { replies.push_back(std::move(reply)); });
  const CommandRoutes command_routes{routes.permissions, routes.facilities, routes.handler};
  dispatch_command(command_routes, site, call.command, call.payload, std::move(state));
  // The state is gone now unless a handler kept the channel, which none of these does.
  expect_one_good_reply(replies);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Routes routes;
  static const CallSite local{
      .origin = "dremin://localhost", .local_origin = true, .window_label = "main"};
  static const CallSite remote{
      .origin = "https://example.com", .local_origin = false, .window_label = "main"};

  const bridge::Decoded decoded = bridge::decode_call(fuzz::text_of(data, size));
  if (const auto* call = std::get_if<bridge::Call>(&decoded)) {
    route(routes, local, *call);
    route(routes, remote, *call);
  } else if (const auto* invalid = std::get_if<bridge::InvalidCall>(&decoded)) {
    expect_one_good_reply({CommandReply::error(invalid->message)});
  }
  return 0;
}
