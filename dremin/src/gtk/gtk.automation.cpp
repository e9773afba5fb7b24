// Browser automation. When a WebDriver server launches the application it sets
// WEBKIT_INSPECTOR_SERVER; the shell then lets the session drive the window's web view
// (which was created controlled by automation) and close its window.
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession* /*session*/, gpointer data) {
  return guarded([&]() -> WebKitWebView* {
    const auto* app = static_cast<const Application*>(data);
    // The session drives the first window; a label-ordered map makes that deterministic.
    const auto& windows = app->windows();
    return windows.empty() ? nullptr : webview_of(*app, windows.begin()->first);
  });
}

void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                           gpointer data) {
  guarded([&] {
    const auto* app = static_cast<const Application*>(data);
    const auto info = adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app->package().name.c_str());
    const SemVer& version = app->package().version;
    webkit_application_info_set_version(info.get(), static_cast<guint64>(version.major),
                                        static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info.get());
    connect(session, "create-web-view", on_create_web_view, data);
  });
}

}  // namespace

void enable_automation(Application& app, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  connect(context, "automation-started", on_automation_started, &app);
}

}  // namespace dremin::gtk
