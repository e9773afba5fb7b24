// The dialog facility's dialogs on Linux: file choosers (GtkFileChooserNative, which is the
// desktop portal's chooser where there is one and GTK's own dialog elsewhere) and message
// dialogs, each modal to its window and shown without a nested main loop: the answer goes back
// from the dialog's response signal.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gtk.backend.hpp"

namespace dremin::gtk {
namespace {

// A call's answer, given once: a dialog destroyed without an answer (with its window) answers
// that it was closed.
template <typename Done, typename Value>
struct Answer {
  // Empty once the answer has been given.
  Done done;
  Value if_destroyed;
  // The callback is moved out before it runs, so a second or reentrant call finds done empty and
  // does nothing.
  void give(Value value) {
    if (done) std::exchange(done, nullptr)(std::move(value));
  }
  Answer(Done given, Value fallback) : done(std::move(given)), if_destroyed(std::move(fallback)) {}
  // A copy would hold the same callback and answer a second time from its own destructor.
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  Answer(Answer&&) = delete;
  Answer& operator=(Answer&&) = delete;
  ~Answer() { give(std::move(if_destroyed)); }
};

using FilesAnswer = Answer<FilesChosen, Result<std::optional<std::vector<std::string>>>>;
using MessageAnswer = Answer<MessageAnswered, Result<bool>>;

// Gives nothing for a file without a local path, such as one on a remote location, or whose name
// cannot be converted to UTF-8.
std::optional<std::string> utf8_path(GFile* file) {
  const GCharPtr path{g_file_get_path(file)};
  if (!path) return std::nullopt;
  const GCharPtr text{g_filename_to_utf8(path.get(), -1, nullptr, nullptr, nullptr)};
  return text ? std::optional<std::string>{text.get()} : std::nullopt;
}

void on_files_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  guarded([&] {
    // The dialog's own reference, taken at creation, goes once it has answered.
    const auto owned = adopt(dialog);
    // Only borrowed: the answer was handed to the signal connection as its data.
    auto& answer = *static_cast<FilesAnswer*>(data);
    // Cancelling or closing the chooser is a successful answer without a value, distinct from the
    // error given when the dialog is destroyed unanswered.
    if (response != GTK_RESPONSE_ACCEPT) {
      answer.give(std::optional<std::vector<std::string>>{});
      return;
    }
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      // Files without a usable path are skipped: three chosen with one remote gives two paths.
      if (auto path = utf8_path(G_FILE(item->data))) paths.push_back(std::move(*path));
    }
    // The caller owns both the list and the reference held by each element.
    g_slist_free_full(files, g_object_unref);
    answer.give(std::optional<std::vector<std::string>>{std::move(paths)});
  });
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      // Extensions come without a dot: "png" becomes "*.png". A lone "*" stays as it is, since
      // "*.*" would miss names without a dot. The temporary string lives until the call ends.
      gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void set_start(GtkFileChooser* chooser, const FileDialog& dialog) {
  if (!dialog.default_path || dialog.default_path->empty()) return;
  const std::string& start = *dialog.default_path;
  // An existing folder is opened as the starting place for both kinds of dialog, with no name
  // proposed.
  if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR) != FALSE) {
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    return;
  }
  if (dialog.kind == FileDialogKind::Open) {
    gtk_file_chooser_set_filename(chooser, start.c_str());
    return;
  }
  // A save target may not exist yet, so it is split: "/home/u/a.txt" opens "/home/u" and proposes
  // "a.txt". A relative "a.txt" has the folder ".", which is not set, so only the name is used.
  const GCharPtr folder{g_path_get_dirname(start.c_str())};
  const GCharPtr name{g_path_get_basename(start.c_str())};
  if (g_path_is_absolute(start.c_str()) != FALSE) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  gtk_file_chooser_set_current_name(chooser, name.get());
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  guarded([&] {
    // Only the accept button answers true; the reject button, Escape and closing the dialog all
    // answer false. The answer is given before the destroy, which ends the connection that owns
    // it.
    static_cast<MessageAnswer*>(data)->give(response == GTK_RESPONSE_ACCEPT);
    gtk_widget_destroy(GTK_WIDGET(dialog));
  });
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// The result points into label or the literal, so it is valid only as long as they are.
const char* label_or(const std::string& label, const char* platform) {
  return label.empty() ? platform : label.c_str();
}

}  // namespace

void GtkBackend::show_file_dialog(const std::string& window_label, const FileDialog& dialog,
                                  FilesChosen done) {
  const bool save = dialog.kind == FileDialogKind::Save;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  // Saving wins over directory, so a save dialog picks a file even when directory is set.
  if (save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else if (dialog.directory) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  const char* default_title = save ? "Save File" : "Open File";
  const char* title = dialog.title.empty() ? default_title : dialog.title.c_str();
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title, gtk_window_of(*app_, window_label), action, save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // GTK does not allow multiple selection when saving, so the request is dropped there.
  gtk_file_chooser_set_select_multiple(chooser, dialog.multiple && !save ? TRUE : FALSE);
  // Matters only when saving: GTK asks before an existing file is chosen.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, dialog.filters);
  set_start(chooser, dialog);
  // Connected before the dialog is shown, so no response can be missed.
  connect(GTK_NATIVE_DIALOG(native), "response", on_files_response,
          std::make_unique<FilesAnswer>(std::move(done),
                                        Error{"the dialog was closed with its window"}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkBackend::show_message_dialog(const std::string& window_label, const MessageDialog& dialog,
                                     MessageAnswered done) {
  // The message goes through "%s" so that a percent sign in it, as in "100% done", is not read as
  // a format. GTK adds no buttons of its own; they follow below.
  GtkWidget* widget = gtk_message_dialog_new(
      gtk_window_of(*app_, window_label), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL),
      message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget),
                       dialog.title.empty() ? app_->package().name.c_str() : dialog.title.c_str());
  auto* box = GTK_DIALOG(widget);
  // The reject button is added before the accept button. The labels may change, but the response
  // codes that on_message_response compares stay the same.
  switch (dialog.buttons) {
    case MessageButtons::Ok:
      gtk_dialog_add_button(box, label_or(dialog.accept_label, "_OK"), GTK_RESPONSE_ACCEPT);
      break;
    case MessageButtons::OkCancel:
      gtk_dialog_add_button(box, label_or(dialog.reject_label, "_Cancel"), GTK_RESPONSE_REJECT);
      gtk_dialog_add_button(box, label_or(dialog.accept_label, "_OK"), GTK_RESPONSE_ACCEPT);
      break;
    case MessageButtons::YesNo:
      gtk_dialog_add_button(box, label_or(dialog.reject_label, "_No"), GTK_RESPONSE_REJECT);
      gtk_dialog_add_button(box, label_or(dialog.accept_label, "_Yes"), GTK_RESPONSE_ACCEPT);
      break;
  }
  // Makes Enter accept. It comes after the buttons because GTK looks for an existing button with
  // this response.
  gtk_dialog_set_default_response(box, GTK_RESPONSE_ACCEPT);
  // A dialog destroyed unanswered counts as rejected here, not as an error as with files.
  connect(box, "response", on_message_response,
          std::make_unique<MessageAnswer>(std::move(done), false));
  gtk_widget_show_all(widget);
}

}  // namespace dremin::gtk
