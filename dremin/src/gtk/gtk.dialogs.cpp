// Script dialogs (alert, confirm, prompt). A dialog speaks for the application, so only
// documents of the local origin may raise one: they announce each dialog through the shell's
// script world just before raising it (the engine does not say which frame raised a dialog), and a
// dialog nobody announced (a frame of another origin) is refused with one line on stderr. The shell
// shows the dialogs itself, titled with the application's name rather than an address, and a dialog
// raised soon after the last one offers to stop the page's dialogs, so that a page cannot hold the
// user in a loop of them.
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/dialog_policy.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDialogHandlerName = "dremin_dialog";
// Announcements kept at most; a page that announces without raising cannot grow the list.
constexpr std::size_t kMaxAnnounced = 16;

struct Announcement {
  WebKitScriptDialogType type;
  std::string message;
};

// The dialogs of one web view's current page: the core's gate, and the announcements that tell
// the application's documents' dialogs from the others.
struct PageDialogs {
  std::string app_name;
  std::deque<Announcement> announced;
  DialogGate gate;

  void forget_page() {
    announced.clear();
    gate.forget_page();
  }

  // Takes the announcement of this dialog; false when there is none.
  bool take(WebKitScriptDialogType type, const std::string& message) {
    for (auto it = announced.begin(); it != announced.end(); ++it) {
      if (it->type == type && it->message == message) {
        announced.erase(it);
        return true;
      }
    }
    return false;
  }
};

struct GateRef {
  std::shared_ptr<PageDialogs> gate;
};

DialogKind kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return DialogKind::Alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return DialogKind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return DialogKind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return DialogKind::BeforeUnload;
  }
  return DialogKind::Alert;
}

std::optional<WebKitScriptDialogType> type_named(const std::string& kind) {
  if (kind == "alert") return WEBKIT_SCRIPT_DIALOG_ALERT;
  if (kind == "confirm") return WEBKIT_SCRIPT_DIALOG_CONFIRM;
  if (kind == "prompt") return WEBKIT_SCRIPT_DIALOG_PROMPT;
  return std::nullopt;
}

void on_announced(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                  gpointer data) {
  guarded([&] {
    auto& gate = *static_cast<GateRef*>(data)->gate;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_string(value) == FALSE) {
      return;
    }
    const GCharPtr text{jsc_value_to_string(value)};
    const auto announcement = nlohmann::json::parse(text.get(), nullptr, false);
    if (!announcement.is_array() || announcement.size() != 2 || !announcement[0].is_string() ||
        !announcement[1].is_string()) {
      return;
    }
    const auto type = type_named(announcement[0].get<std::string>());
    if (!type) {
      return;
    }
    if (gate.announced.size() == kMaxAnnounced) {
      gate.announced.pop_front();
    }
    gate.announced.push_back({*type, announcement[1].get<std::string>()});
  });
}

void on_load_changed(WebKitWebView* /*webview*/, WebKitLoadEvent load_event, gpointer data) {
  guarded([&] {
    if (load_event == WEBKIT_LOAD_STARTED) {
      static_cast<GateRef*>(data)->gate->forget_page();
    }
  });
}

// One shown dialog, until the user answers it.
struct ShownDialog {
  std::shared_ptr<PageDialogs> gate;
  WebKitScriptDialog* dialog;  // one reference, given back when answered
  GtkWidget* entry;            // the prompt's text, or null
  GtkWidget* prevent;          // the check box that stops further dialogs, or null
};

void on_answered(GtkDialog* widget, gint response, gpointer data) {
  guarded([&] {
    const std::unique_ptr<ShownDialog> shown{static_cast<ShownDialog*>(data)};
    WebKitScriptDialog* dialog = shown->dialog;
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        if (accepted) {
          webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(shown->entry)));
        }
        break;
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
    }
    shown->gate->gate.answered(
        shown->prevent != nullptr &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shown->prevent)) != FALSE,
        Clock::now());
    gtk_widget_destroy(GTK_WIDGET(widget));
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
}

void show(WebKitWebView* webview, WebKitScriptDialog* dialog,
          const std::shared_ptr<PageDialogs>& gate, bool offer_prevent) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // GTK's flags combine into values that its enumeration does not list.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* widget =
      gtk_message_dialog_new(parent, flags, asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             asks ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                             webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), gate->app_name.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget));
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(area), entry);
  }
  GtkWidget* prevent = nullptr;
  if (offer_prevent) {
    prevent = gtk_check_button_new_with_label(std::string{kPreventDialogsLabel}.c_str());
    gtk_container_add(GTK_CONTAINER(area), prevent);
  }
  gtk_widget_show_all(widget);
  if (entry != nullptr) {
    gtk_widget_grab_focus(entry);
  }
  auto* shown = new ShownDialog{gate, webkit_script_dialog_ref(dialog), entry, prevent};  // NOLINT
  g_signal_connect(widget, "response", G_CALLBACK(on_answered), shown);
  gtk_window_present(GTK_WINDOW(widget));
}

gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* dialog, gpointer data) {
  return guarded([&]() -> gboolean {
    const auto& gate = static_cast<GateRef*>(data)->gate;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      // Raised by the engine for any frame, announced by none: the page is left.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      return TRUE;
    }
    const bool announced = gate->take(type, webkit_script_dialog_get_message(dialog));
    const auto decision = gate->gate.decide(kind_of(type), announced, Clock::now());
    if (!decision.show) {
      report_refused(decision.refusal);
      return TRUE;  // a confirm answers false, a prompt null
    }
    show(webview, dialog, gate, decision.offer_prevent);
    return TRUE;
  });
}

}  // namespace

void guard_script_dialogs(Application& app, WebKitWebView* webview,
                          const std::vector<const gchar*>& allow_list) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
  const auto page_script = adopt(webkit_user_script_new(
      std::string{scripts::kDialogs}.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, page_script.get());
  const auto world_script = adopt(webkit_user_script_new_for_world(
      std::string{scripts::kDialogsWorld}.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, allow_list.data(), nullptr));
  webkit_user_content_manager_add_script(manager, world_script.get());
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kDialogHandlerName,
                                                                       kShellWorld);

  auto gate = std::make_shared<PageDialogs>();
  gate->app_name = app.package().name;
  connect(manager, "script-message-received::dremin_dialog", on_announced,
          std::make_unique<GateRef>(GateRef{gate}));
  connect(webview, "load-changed", on_load_changed, std::make_unique<GateRef>(GateRef{gate}));
  connect(webview, "script-dialog", on_script_dialog, std::make_unique<GateRef>(GateRef{gate}));
}

}  // namespace dremin::gtk
