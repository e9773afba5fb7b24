// A Dremin application with settings that Ravo leaves at their defaults: a content-security
// policy, a frozen Object.prototype, a window kept inside the screen. Its page reports what it
// sees through the bridge; the process prints the report and ends. Run as `settings_app
// refused`, it also sets a window field that this platform does not act on, which start-up
// must refuse; as `settings_app unbounded`, its window is not kept inside the screen; as
// `settings_app assets`, its page asks for a large file and many small ones at once.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include "dremin/app.hpp"
#include "dremin/runtime.hpp"
#include "dremin_test/settings_page/asset_bundle.hpp"

namespace {

// Where the large file was asked for: the local origin must not decode on the main thread.
const std::thread::id g_main_thread = std::this_thread::get_id();
std::atomic<int> g_large_requests{0};
std::atomic<int> g_large_on_main_thread{0};

bool report(dremin::CommandRequest request) {
  if (request.command != "report") {
    request.reply.release();
    return false;
  }
  const auto* args = std::get_if<nlohmann::json>(&request.payload);
  const std::string text = args != nullptr && args->contains("report") ? (*args)["report"].dump()
                                                                       : std::string{"no report"};
  if (g_large_requests > 0) {
    std::printf("report: %s; large file requests: %d, on the main thread: %d\n", text.c_str(),
                g_large_requests.load(), g_large_on_main_thread.load());
  } else {
    std::printf("report: %s\n", text.c_str());
  }
  std::fflush(stdout);
  dremin::exit_process(0);
}

// The settings page's files, and "/large.bin": kLargeSize bytes counting 0 to 250 over and
// over, made when asked, as a large compressed file would be decoded.
constexpr std::size_t kLargeSize = std::size_t{48} << 20;
class WithLargeFile final : public dremin::AssetProvider {
 public:
  explicit WithLargeFile(std::unique_ptr<dremin::AssetProvider> files) : files_(std::move(files)) {}
  void setup() override { files_->setup(); }
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key != "/large.bin") {
      return files_->get(key);
    }
    ++g_large_requests;
    if (std::this_thread::get_id() == g_main_thread) {
      ++g_large_on_main_thread;
    }
    std::vector<std::uint8_t> bytes(kLargeSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(i % 251);
    }
    return bytes;
  }
  [[nodiscard]] std::span<const dremin::AssetEntry> iterate() const override {
    return files_->iterate();
  }
  [[nodiscard]] std::vector<dremin::PolicyHash> hash_sources(std::string_view key) const override {
    return files_->hash_sources(key);
  }

 private:
  std::unique_ptr<dremin::AssetProvider> files_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  dremin::AppContext context;
  context.config.identifier = "vn.example.dremin-settings";
  dremin::WindowConfig window;
  window.title = "settings";
  // Far bigger than the test display: the window must be made to fit.
  window.width = 4000;
  window.height = 3000;
  if (mode != "unbounded") {
    window.preventOverflow = dremin::LogicalPosition{20, 10};
  }
  if (mode == "refused") {
    window.shadow = false;
  }
  if (mode == "assets") {
    window.url = dremin::WebviewUrl{dremin::WebviewUrl::Kind::App, "assets.html"};
  }
  context.config.windows = {window};
  context.config.security.contentSecurityPolicy = "default-src 'self'";
  context.config.security.freezePrototype = true;
  context.assets = dremin_test::settings_page::make_asset_bundle();
  if (mode == "assets") {
    context.assets = std::make_unique<WithLargeFile>(std::move(context.assets));
  }
  auto builder = dremin::Builder::with_defaults();
  builder.invoke_handler(report);
  dremin::fatal("error while running the application: " +
                std::move(builder).run(std::move(context)).message);
}
