// The running application on GTK: what the backend's parts and the built-in facilities share.
// Lives on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "dremin/context.hpp"
#include "dremin/ipc.hpp"
#include "dremin/plugin.hpp"
#include "gtk/gobject.hpp"

namespace dremin::gtk {

// The scheme of the local application origin.
inline constexpr const char* kAppScheme = "dremin";
inline constexpr std::string_view kAppOrigin = "dremin://localhost";

struct WindowState {
  std::string label;
  GtkWindow* window = nullptr;       // owned by GTK's toplevel list
  WebKitWebView* webview = nullptr;  // a child of `window`
};

class GtkApp final : public AppHandle {
 public:
  GtkApp(AppContext context, std::map<std::string, std::unique_ptr<Plugin>> plugins,
         CommandHandler handler);

  [[nodiscard]] const AppConfig& config() const override { return context_.config; }
  [[nodiscard]] const PackageIdentity& package() const override { return context_.package; }
  [[nodiscard]] const ResolvedGrants& grants() const override {
    return context_.permissions.grants;
  }

  [[nodiscard]] const AppContext& context() const { return context_; }
  [[nodiscard]] const std::map<std::string, std::unique_ptr<Plugin>>& plugins() const {
    return plugins_;
  }
  [[nodiscard]] const CommandHandler& handler() const { return handler_; }
  [[nodiscard]] WebKitWebContext* web_context() const { return web_context_.get(); }
  [[nodiscard]] const std::string& ipc_key() const { return ipc_key_; }
  [[nodiscard]] bool automation() const { return automation_; }

  // Windows by label, and the window that hosts a web view.
  std::map<std::string, WindowState>& windows() { return windows_; }
  [[nodiscard]] const WindowState* window_of(WebKitWebView* webview) const;
  [[nodiscard]] const WindowState* window_of(WebKitUserContentManager* manager) const;
  [[nodiscard]] WindowState* window(std::string_view label);

  // Every script that a page of the local origin gets before its own: the bridge, the
  // global script texts, the facilities' page scripts.
  [[nodiscard]] const std::vector<std::string>& page_scripts() const { return page_scripts_; }

  // Creates the web context, registers the schemes and creates the start-up windows.
  Status start();

 private:
  AppContext context_;
  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::string ipc_key_;
  bool automation_ = false;
  std::map<std::string, WindowState> windows_;
  std::vector<std::string> page_scripts_;
};

// Backend parts, each in its own file.
void register_asset_scheme(GtkApp& app);
// Adds the bridge's forwarder and message handler to a web view's content manager; only
// frames whose address matches `allow_list` (null-terminated) get the forwarder.
void add_bridge(GtkApp& app, WebKitUserContentManager* manager,
                const std::vector<const gchar*>& allow_list);
void enable_automation(GtkApp& app);
Status create_window(GtkApp& app, const WindowConfig& config);
std::string bridge_script(const GtkApp& app);

}  // namespace dremin::gtk
