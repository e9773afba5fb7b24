// The "dialog" facility: file dialogs (open, save) and message dialogs (message, ask, confirm),
// modal to the calling window. The arguments are read and checked here; the backend shows the
// dialog and answers when it closes. Of a file dialog only the chosen paths come back: the
// shell reads none of the files.
#include <array>
#include <memory>

#include "core/facility.hpp"

namespace dremin {
namespace {

using nlohmann::json;

void send(ReplyChannel& reply, Result<json> outcome) {
  reply.send(outcome ? CommandReply::success(std::move(outcome).value())
                     : CommandReply::error(outcome.error().message));
}

constexpr std::string_view kFiltersShape =
    "expected a sequence of filters, each an object with a string `name` and a sequence of "
    "extensions `extensions`";

// An extension as a filter names it: "png", not ".png" nor "*.png"; "*" for any file.
bool is_extension(const json& item) {
  if (!item.is_string()) return false;
  const auto& text = item.get_ref<const std::string&>();
  return !text.empty() && (text == "*" || text.find_first_of("./\\*?") == std::string::npos);
}

Result<std::vector<FileFilter>> filters_arg(const FacilityCall& call) {
  auto value = call.optional_arg("filters");
  if (!value) return value.error();
  std::vector<FileFilter> filters;
  if (!value->has_value()) return filters;
  const json& list = **value;
  if (!list.is_array()) return call.invalid("filters", kFiltersShape);
  for (const json& entry : list) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("extensions") || !entry["extensions"].is_array() ||
        entry["extensions"].empty() || !std::ranges::all_of(entry["extensions"], is_extension)) {
      return call.invalid("filters", kFiltersShape);
    }
    FileFilter filter{entry["name"].get<std::string>(), {}};
    for (const json& extension : entry["extensions"]) {
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Result<FileDialog> file_dialog_arg(const FacilityCall& call, FileDialogKind kind) {
  FileDialog dialog;
  dialog.kind = kind;
  auto title = call.optional_string_arg("title");
  if (!title) return title.error();
  dialog.title = title->value_or("");
  auto default_path = call.optional_string_arg("defaultPath");
  if (!default_path) return default_path.error();
  dialog.default_path = *default_path;
  auto filters = filters_arg(call);
  if (!filters) return filters.error();
  dialog.filters = std::move(*filters);
  if (kind == FileDialogKind::Open) {
    auto multiple = call.optional_bool_arg("multiple");
    if (!multiple) return multiple.error();
    dialog.multiple = multiple->value_or(false);
    auto directory = call.optional_bool_arg("directory");
    if (!directory) return directory.error();
    dialog.directory = directory->value_or(false);
  }
  return dialog;
}

// Open answers one path, or a list of them when several were asked for; either is null when
// the user cancelled.
CommandResult open_or_save(const FacilityCall& call, FileDialogKind kind) {
  auto dialog = file_dialog_arg(call, kind);
  if (!dialog) return dialog.error();
  const bool list = dialog->multiple;
  call.app.backend().show_file_dialog(
      call.request.window_label, *dialog,
      [reply = keep_reply(call), list](Result<std::optional<std::vector<std::string>>> chosen) {
        if (!chosen) {
          send(*reply, chosen.error());
          return;
        }
        const std::optional<std::vector<std::string>>& paths = *chosen;
        if (!paths.has_value() || paths->empty()) {
          send(*reply, json(nullptr));
        } else if (list) {
          send(*reply, json(*paths));
        } else {
          send(*reply, json(paths->front()));
        }
      });
  return std::nullopt;
}

// The message dialogs, by command: their buttons, and the arguments naming those buttons.
struct MessageCommand {
  std::string_view command;
  MessageButtons buttons;
  std::string_view accept_key;
  std::string_view reject_key;  // "" for a dialog with one button
};

constexpr std::array kMessageCommands{
    MessageCommand{"message", MessageButtons::Ok, "okLabel", ""},
    MessageCommand{"ask", MessageButtons::YesNo, "yesLabel", "noLabel"},
    MessageCommand{"confirm", MessageButtons::OkCancel, "okLabel", "cancelLabel"},
};

Result<MessageKind> kind_arg(const FacilityCall& call) {
  auto kind = call.optional_string_arg("kind");
  if (!kind) return kind.error();
  const std::string& name = kind->value_or("info");
  if (name == "info") return MessageKind::Info;
  if (name == "warning") return MessageKind::Warning;
  if (name == "error") return MessageKind::Error;
  return call.invalid("kind", R"(expected "info", "warning" or "error")");
}

Result<MessageDialog> message_dialog_arg(const FacilityCall& call, const MessageCommand& shape) {
  MessageDialog dialog;
  dialog.buttons = shape.buttons;
  auto message = call.string_arg("message");
  if (!message) return message.error();
  dialog.message = std::move(*message);
  auto title = call.optional_string_arg("title");
  if (!title) return title.error();
  dialog.title = title->value_or("");
  auto kind = kind_arg(call);
  if (!kind) return kind.error();
  dialog.kind = *kind;
  auto accept = call.optional_string_arg(shape.accept_key);
  if (!accept) return accept.error();
  dialog.accept_label = accept->value_or("");
  if (!shape.reject_key.empty()) {
    auto reject = call.optional_string_arg(shape.reject_key);
    if (!reject) return reject.error();
    dialog.reject_label = reject->value_or("");
  }
  return dialog;
}

// A message answers null once closed; a question or a confirmation whether it was accepted.
CommandResult show_message(const FacilityCall& call, const MessageCommand& shape) {
  auto dialog = message_dialog_arg(call, shape);
  if (!dialog) return dialog.error();
  const bool answers = shape.buttons != MessageButtons::Ok;
  call.app.backend().show_message_dialog(
      call.request.window_label, *dialog,
      [reply = keep_reply(call), answers](Result<bool> accepted) {
        if (!accepted) {
          send(*reply, accepted.error());
        } else {
          send(*reply, answers ? json(*accepted) : json(nullptr));
        }
      });
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Facility> make_dialog_facility(Application& app) {
  CommandMap commands{
      {"open", [](const FacilityCall& call) { return open_or_save(call, FileDialogKind::Open); }},
      {"save", [](const FacilityCall& call) { return open_or_save(call, FileDialogKind::Save); }},
  };
  for (const MessageCommand& shape : kMessageCommands) {
    commands.emplace(std::string{shape.command},
                     [&shape](const FacilityCall& call) { return show_message(call, shape); });
  }
  return std::make_unique<CommandTable>(app, "dialog", "dialog", std::move(commands));
}

}  // namespace dremin
