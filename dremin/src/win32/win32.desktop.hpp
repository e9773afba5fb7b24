// The dialog, clipboard and notification facilities' platform calls on Windows. The dialogs
// are modal to `owner` and return when they close; `owner` of the clipboard calls is the
// window that owns what is written.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/backend.hpp"

namespace dremin::win32 {

Result<std::optional<std::vector<std::string>>> run_file_dialog(HWND owner,
                                                                const FileDialog& dialog);
Result<bool> run_message_dialog(HWND owner, const std::string& app_name,
                                const MessageDialog& dialog);
Result<std::optional<std::string>> read_clipboard_text_of(HWND owner);
Status write_clipboard_text_of(HWND owner, const std::string& text);
Result<std::optional<Image>> read_clipboard_image_of(HWND owner);
Status write_clipboard_image_of(HWND owner, const Image& image);
// A balloon of the application's hidden notification icon on `owner`, added at the first call.
Status show_notification_balloon(HWND owner, bool& icon_added, const Notification& notification);

}  // namespace dremin::win32
