// Downloads. A window serves its application, not whatever page or frame it shows: a download
// never writes a file on its own. Without the application's consent (security.allowDownloads)
// every download is cancelled before it has a destination, with one line on stderr; with it,
// the user picks the file in a save dialog, which asks before replacing an existing file.
#include <memory>
#include <string>

#include "core/download_policy.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

std::string address_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* webview = webkit_download_get_web_view(download);
  if (webview == nullptr) {
    return nullptr;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// One save dialog and the download it decides; both live until the user answers.
struct SaveQuestion {
  GObjectPtr<WebKitDownload> download;
  GObjectPtr<GtkFileChooserNative> dialog;
};

void on_save_answered(GtkNativeDialog* /*dialog*/, gint response, gpointer data) {
  guarded([&] {
    const std::unique_ptr<SaveQuestion> question{static_cast<SaveQuestion*>(data)};
    WebKitDownload* download = question->download.get();
    const GCharPtr uri{response == GTK_RESPONSE_ACCEPT
                           ? gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(question->dialog.get()))
                           : nullptr};
    if (!uri) {
      webkit_download_cancel(download);
      return;
    }
    // The dialog asked before an existing file was chosen.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
  });
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer /*data*/) {
  return guarded([&]() -> gboolean {
    webkit_download_set_allow_overwrite(download, FALSE);
    auto dialog = adopt(gtk_file_chooser_native_new(
        nullptr, window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (suggested_name != nullptr && *suggested_name != '\0') {
      gtk_file_chooser_set_current_name(chooser, suggested_name);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    GtkNativeDialog* shown = GTK_NATIVE_DIALOG(dialog.get());
    auto* question = new SaveQuestion{retain(download), std::move(dialog)};  // NOLINT
    g_signal_connect(shown, "response", G_CALLBACK(on_save_answered), question);
    gtk_native_dialog_show(shown);
    return TRUE;  // the destination is set when the user answers
  });
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
  guarded([&] {
    const auto* app = static_cast<const Application*>(data);
    if (auto refusal = download_refusal(app->config().security, address_of(download))) {
      report_refused(*refusal);
      webkit_download_cancel(download);
      return;
    }
    connect(download, "decide-destination", on_decide_destination, nullptr);
  });
}

}  // namespace

void guard_downloads(Application& app, WebKitWebContext* context) {
  connect(context, "download-started", on_download_started, &app);
}

}  // namespace dremin::gtk
