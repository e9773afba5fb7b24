// A page whose web process stops responding: the engine says so once, through the web view's
// is-web-process-responsive property, and the core's UnresponsivePage wants to hear it for as
// long as it lasts; this file reports it each second while the property stays false, asks the
// user when the core says so and carries out the answer.
#include <memory>
#include <string>
#include <utility>

#include "core/unresponsive_page.hpp"
#include "dremin/log.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// The key under which a web view carries its watch.
constexpr const char* kWatchKey = "dremin-unresponsive-page";
// How often a page that does not respond is reported to the core.
constexpr guint kReportIntervalMs = 1000;
// The question's answers.
constexpr gint kReloadResponse = 1;
constexpr gint kWaitResponse = 2;

// What one web view's page is waited for with, and what the user is asked about it. Owned by
// the web view (object data), so it lives exactly as long as the view.
struct ResponsivenessWatch {
  Application* app;
  std::string label;
  WebKitWebView* webview;  // the owner
  UnresponsivePage page;
  guint reports = 0;               // the timer that reports while the page does not respond
  GtkWidget* question = nullptr;   // the open question, or null
  bool said = false;               // this stretch of not responding is in the log
  bool ending_for_reload = false;  // the next end of the web process is the user's reload

  ResponsivenessWatch(Application& app, std::string label, WebKitWebView* webview)
      : app(&app), label(std::move(label)), webview(webview) {}
  ResponsivenessWatch(const ResponsivenessWatch&) = delete;
  ResponsivenessWatch& operator=(const ResponsivenessWatch&) = delete;
  ResponsivenessWatch(ResponsivenessWatch&&) = delete;
  ResponsivenessWatch& operator=(ResponsivenessWatch&&) = delete;
  ~ResponsivenessWatch() {
    stop_reports();
    close_question();
  }

  void stop_reports() {
    if (reports != 0) {
      g_source_remove(reports);
      reports = 0;
    }
  }

  // Takes the question away unanswered.
  void close_question() {
    if (question != nullptr) {
      GtkWidget* shown = std::exchange(question, nullptr);
      g_signal_handlers_disconnect_by_data(shown, this);
      gtk_widget_destroy(shown);
    }
  }

  // The page responds again, or its process is gone: whatever was waited for is over.
  void start_afresh() {
    stop_reports();
    close_question();
    said = false;
    page.responsive();
  }

  void report();
  void ask();
  void answered(gint response);
};

gboolean on_report_due(gpointer data) {
  return guarded([&]() -> gboolean {
    static_cast<ResponsivenessWatch*>(data)->report();
    return G_SOURCE_CONTINUE;
  });
}

void on_question_answered(GtkDialog* /*dialog*/, gint response, gpointer data) {
  guarded([&] { static_cast<ResponsivenessWatch*>(data)->answered(response); });
}

// The dialog went with its window.
void on_question_destroyed(GtkWidget* /*dialog*/, gpointer data) {
  static_cast<ResponsivenessWatch*>(data)->question = nullptr;
}

void ResponsivenessWatch::report() {
  if (page.reported(UnresponsivePage::Clock::now()) == UnresponsivePage::Step::Ask) {
    ask();
  }
}

// A button label as GTK reads it: the text as it is, its first letter the key that presses it.
std::string mnemonic_label(const std::string& text) {
  std::string label = "_";
  for (const char c : text) {
    label += c;
    if (c == '_') {
      label += '_';
    }
  }
  return label;
}

void ResponsivenessWatch::ask() {
  const UnresponsivePageQuestion texts = unresponsive_page_question(app->package().name);
  log(LogLevel::Warning, "asking the user whether to reload the page of window \"" + label + "\"");
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // GTK's flags combine into values that its enumeration does not list.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                             "%s", texts.heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(texts.wait).c_str(), kWaitResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(texts.reload).c_str(), kReloadResponse);
  // Return, like closing the dialog, keeps waiting.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kWaitResponse);
  question = dialog;
  connect(GTK_DIALOG(dialog), "response", on_question_answered, this);
  connect(dialog, "destroy", on_question_destroyed, this);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void ResponsivenessWatch::answered(gint response) {
  close_question();
  if (response != kReloadResponse) {
    page.keep_waiting(UnresponsivePage::Clock::now());
    return;
  }
  start_afresh();
  app->web_process_ended_for_reload(label);
  // The end this causes is the user's reload, not a crash (take_end_for_reload).
  ending_for_reload = true;
  webkit_web_view_terminate_web_process(webview);
  webkit_web_view_reload(webview);
}

void on_responsiveness_changed(WebKitWebView* webview, GParamSpec* /*property*/, gpointer data) {
  guarded([&] {
    auto& watch = *static_cast<ResponsivenessWatch*>(data);
    if (webkit_web_view_get_is_web_process_responsive(webview) != FALSE) {
      if (watch.said) {
        log(LogLevel::Warning, "the page of window \"" + watch.label + "\" responds again");
      }
      watch.start_afresh();
      return;
    }
    if (!watch.said) {
      watch.said = true;
      log(LogLevel::Warning, "the page of window \"" + watch.label + "\" is not responding");
    }
    // The engine says it only once; the core hears it until the page responds again.
    watch.report();
    if (watch.reports == 0) {
      watch.reports = g_timeout_add(kReportIntervalMs, on_report_due, &watch);
    }
  });
}

// The view is going: nothing is asked of it any more.
void on_webview_destroyed(WebKitWebView* /*webview*/, gpointer data) {
  guarded([&] { static_cast<ResponsivenessWatch*>(data)->start_afresh(); });
}

}  // namespace

void watch_responsiveness(Application& app, WebKitWebView* webview, const std::string& label) {
  auto owned = std::make_unique<ResponsivenessWatch>(app, label, webview);
  ResponsivenessWatch* watch = owned.get();
  g_object_set_data_full(G_OBJECT(webview), kWatchKey, owned.release(), [](gpointer data) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): released from its owner above
    delete static_cast<ResponsivenessWatch*>(data);
  });
  // Borrowed: the web view drops its handlers before its data.
  connect(webview, "notify::is-web-process-responsive", on_responsiveness_changed, watch);
  connect(webview, "destroy", on_webview_destroyed, watch);
}

bool take_end_for_reload(WebKitWebView* webview, WebKitWebProcessTerminationReason reason) {
  auto* watch = static_cast<ResponsivenessWatch*>(g_object_get_data(G_OBJECT(webview), kWatchKey));
  if (watch == nullptr) {
    return false;
  }
  watch->start_afresh();
  const bool asked = watch->ending_for_reload && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  if (asked) {
    watch->ending_for_reload = false;
  }
  return asked;
}

}  // namespace dremin::gtk
