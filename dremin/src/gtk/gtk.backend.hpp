// The Linux backend: GTK 3 windows hosting WebKitGTK web views, on GTK's main loop. Each of
// its parts lives in a file of its own; this is what they share.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/application.hpp"
#include "core/backend.hpp"
#include "gtk/gobject.hpp"

namespace dremin::gtk {

class GtkBackend final : public Backend {
 public:
  [[nodiscard]] bool on_main_thread() const override;
  [[nodiscard]] std::span<const std::string_view> honoured_settings() const override;
  [[nodiscard]] std::string_view app_origin() const override { return kAppOrigin; }
  Status init(Application& app) override;
  Status fill_random(std::span<std::uint8_t> bytes) override;
  int run_loop() override;
  void quit_loop() override;
  void exit_from_loop(int code) override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config) override;

  void set_dark_theme(bool dark) override;
  [[nodiscard]] std::string folder(Folder which) const override;
  [[nodiscard]] Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  [[nodiscard]] std::optional<Icon> load_default_window_icon() const override;

  void open_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done) override;
  void reveal_items(const std::vector<std::string>& paths, OpenFinished done) override;
  [[nodiscard]] std::string file_uri(const std::string& absolute_path) const override;

 private:
  Application* app_ = nullptr;
  GObjectPtr<WebKitWebContext> web_context_;
  bool automation_ = false;
};

// ---- the backend's parts, each in its own file ----

// The local origin: every request to dremin://localhost answered from the application's assets.
void register_asset_scheme(Application& app, WebKitWebContext* context);
// Lets a WebDriver session drive the first window's web view.
void enable_automation(Application& app, WebKitWebContext* context);
// Adds the bridge's forwarder and message handler to the content manager of the web view of
// window `label`; only frames whose address matches `allow_list` (null-terminated) get the
// forwarder.
void add_bridge(Application& app, const std::string& label, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list);
// A window with its web view, from its configuration.
Result<std::unique_ptr<NativeWindow>> create_gtk_window(Application& app, WebKitWebContext* context,
                                                        bool automation,
                                                        const WindowConfig& config);
// The window of `label` and its web view, as created by create_gtk_window.
std::unique_ptr<NativeWindow> make_native_window(GtkWindow* window, WebKitWebView* webview);
// The web view of the window labelled `label`, or null.
WebKitWebView* find_webview(const std::string& label);

std::string user_folder(Folder which);
Result<Image> decode_image_bytes(std::span<const std::uint8_t> bytes);
std::optional<Icon> load_embedded_icon();
void launch_uri(const std::string& uri, const std::optional<std::string>& program,
                OpenFinished done);
void show_items(const std::vector<std::string>& paths, OpenFinished done);
std::string file_uri_of(const std::string& absolute_path);

}  // namespace dremin::gtk
