// The dialog, clipboard and notification facilities' platform calls on Windows: the shell's
// common file dialogs (IFileOpenDialog, IFileSaveDialog), task dialogs (MessageBoxW where the
// common controls have none), the clipboard's CF_UNICODETEXT and CF_DIBV5, and balloons of a
// notification icon of the application's own. The dialogs run their own modal loops, which go
// on dispatching every other window's messages.
#include <shobjidl.h>
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "win32/win32.bitmap.hpp"
#include "win32/win32.com.hpp"
#include "win32/win32.desktop.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {
namespace {

std::wstring filter_pattern(const FileFilter& filter) {
  std::wstring pattern;
  for (const std::string& extension : filter.extensions) {
    if (!pattern.empty()) pattern += L';';
    pattern += extension == "*" ? L"*.*" : L"*." + widen(extension);
  }
  return pattern;
}

// Opens the clipboard for `owner`; closed again when it goes.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  [[nodiscard]] bool open() const { return open_; }

 private:
  bool open_;
};

Error clipboard_error(const char* what) {
  return Error{std::string{"cannot "} + what + " the clipboard: " + system_message(GetLastError())};
}

// Hands `bytes` to the clipboard as `format`; the clipboard owns them once set.
Status set_clipboard_bytes(HWND owner, UINT format, const void* bytes, std::size_t size) {
  const OpenedClipboard clipboard{owner};
  if (!clipboard.open()) return clipboard_error("open");
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return clipboard_error("write");
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  if (EmptyClipboard() == FALSE || SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return clipboard_error("write");
  }
  return Done{};
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// The common controls' task dialog, where this process has version 6 of them.
TaskDialogIndirectFunction task_dialog() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (controls == nullptr) controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFunction>(  // NOLINT
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

constexpr UINT kNotificationIcon = 1;

}  // namespace

Result<std::optional<std::vector<std::string>>> run_file_dialog(HWND owner,
                                                                const FileDialog& dialog) {
  const bool save = dialog.kind == FileDialogKind::Save;
  ComRef<IFileDialog> chooser;
  const HRESULT made = CoCreateInstance(
      save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
      save ? IID_IFileSaveDialog : IID_IFileOpenDialog, reinterpret_cast<void**>(chooser.put()));
  if (FAILED(made)) {
    return Error{"cannot show the file dialog: " +
                 system_message(static_cast<unsigned long>(made))};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  chooser->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM;
  if (!save && dialog.multiple) options |= FOS_ALLOWMULTISELECT;
  if (!save && dialog.directory) options |= FOS_PICKFOLDERS;
  if (save) options |= FOS_OVERWRITEPROMPT;
  chooser->SetOptions(options);
  if (!dialog.title.empty()) chooser->SetTitle(widen(dialog.title).c_str());
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  for (const FileFilter& filter : dialog.filters) {
    names.push_back(widen(filter.name));
    patterns.push_back(filter_pattern(filter));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    specs.push_back({names[i].c_str(), patterns[i].c_str()});
  }
  if (!specs.empty()) chooser->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (dialog.default_path && !dialog.default_path->empty()) {
    const std::wstring start = widen(*dialog.default_path);
    const DWORD attributes = GetFileAttributesW(start.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const auto slash = start.find_last_of(L"\\/");
    const std::wstring directory =
        folder ? start : (slash == std::wstring::npos ? L"" : start.substr(0, slash));
    if (!directory.empty()) {
      ComRef<IShellItem> item;
      if (SUCCEEDED(SHCreateItemFromParsingName(directory.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(item.put())))) {
        chooser->SetFolder(item.get());
      }
    }
    if (!folder) {
      chooser->SetFileName((slash == std::wstring::npos ? start : start.substr(slash + 1)).c_str());
    }
  }
  const HRESULT shown = chooser->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    return std::optional<std::vector<std::string>>{};
  }
  if (FAILED(shown)) {
    return Error{"the file dialog failed: " + system_message(static_cast<unsigned long>(shown))};
  }
  std::vector<std::string> paths;
  auto add = [&paths](IShellItem* item) {
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      paths.push_back(narrow(path));
      CoTaskMemFree(path);
    }
  };
  if (auto opened = chooser.query<IFileOpenDialog>(); opened && !save) {
    ComRef<IShellItemArray> items;
    if (SUCCEEDED(opened->GetResults(items.put()))) {
      DWORD count = 0;
      items->GetCount(&count);
      for (DWORD i = 0; i < count; ++i) {
        ComRef<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(i, item.put()))) add(item.get());
      }
    }
  } else {
    ComRef<IShellItem> item;
    if (SUCCEEDED(chooser->GetResult(item.put()))) add(item.get());
  }
  return std::optional<std::vector<std::string>>{std::move(paths)};
}

Result<bool> run_message_dialog(HWND owner, const std::string& app_name,
                                const MessageDialog& dialog) {
  const std::wstring title = widen(dialog.title.empty() ? app_name : dialog.title);
  const std::wstring message = widen(dialog.message);
  if (TaskDialogIndirectFunction show = task_dialog()) {
    const bool two = dialog.buttons != MessageButtons::Ok;
    const std::wstring accept = widen(
        !dialog.accept_label.empty() ? dialog.accept_label
                                     : (dialog.buttons == MessageButtons::YesNo ? "Yes" : "OK"));
    const std::wstring reject = widen(
        !dialog.reject_label.empty() ? dialog.reject_label
                                     : (dialog.buttons == MessageButtons::YesNo ? "No" : "Cancel"));
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, accept.c_str()}, {IDCANCEL, reject.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszContent = message.c_str();
    config.pszMainIcon = dialog.kind == MessageKind::Error     ? TD_ERROR_ICON
                         : dialog.kind == MessageKind::Warning ? TD_WARNING_ICON
                                                               : TD_INFORMATION_ICON;
    config.cButtons = two ? 2 : 1;
    config.pButtons = buttons;
    config.nDefaultButton = IDOK;
    int pressed = 0;
    const HRESULT shown = show(&config, &pressed, nullptr, nullptr);
    if (SUCCEEDED(shown)) return pressed == IDOK;
  }
  UINT style = dialog.kind == MessageKind::Error     ? MB_ICONERROR
               : dialog.kind == MessageKind::Warning ? MB_ICONWARNING
                                                     : MB_ICONINFORMATION;
  style |= dialog.buttons == MessageButtons::Ok      ? MB_OK
           : dialog.buttons == MessageButtons::YesNo ? MB_YESNO
                                                     : MB_OKCANCEL;
  const int pressed = MessageBoxW(owner, message.c_str(), title.c_str(), style);
  if (pressed == 0) {
    return Error{"cannot show the message dialog: " + system_message(GetLastError())};
  }
  return pressed == IDOK || pressed == IDYES;
}

Result<std::optional<std::string>> read_clipboard_text_of(HWND owner) {
  const OpenedClipboard clipboard{owner};
  if (!clipboard.open()) return clipboard_error("open");
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::optional<std::string>{};
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return clipboard_error("read");
  const std::size_t most = GlobalSize(data) / sizeof(wchar_t);
  std::string read = narrow(std::wstring_view{text, wcsnlen(text, most)});
  GlobalUnlock(data);
  return std::optional<std::string>{std::move(read)};
}

Status write_clipboard_text_of(HWND owner, const std::string& text) {
  const std::wstring wide = widen(text);
  return set_clipboard_bytes(owner, CF_UNICODETEXT, wide.c_str(),
                             (wide.size() + 1) * sizeof(wchar_t));
}

Result<std::optional<Image>> read_clipboard_image_of(HWND owner) {
  const OpenedClipboard clipboard{owner};
  if (!clipboard.open()) return clipboard_error("open");
  HANDLE data = GetClipboardData(CF_DIBV5);
  if (data == nullptr) return std::optional<Image>{};
  const auto* header = static_cast<const BITMAPV5HEADER*>(GlobalLock(data));
  if (header == nullptr) return clipboard_error("read");
  std::optional<Image> image;
  const std::size_t size = GlobalSize(data);
  const LONG width = header->bV5Width;
  const LONG height = header->bV5Height < 0 ? -header->bV5Height : header->bV5Height;
  const std::size_t offset =
      header->bV5Size +
      (header->bV5Compression == BI_BITFIELDS && header->bV5Size == sizeof(BITMAPINFOHEADER) ? 12
                                                                                             : 0);
  const std::size_t pixels = std::size_t(width) * std::size_t(height) * 4;
  if (header->bV5BitCount == 32 && width > 0 && height > 0 && offset + pixels <= size) {
    const auto* bgra = reinterpret_cast<const std::uint8_t*>(header) + offset;  // NOLINT
    Image read{std::vector<std::uint8_t>(pixels), static_cast<std::uint32_t>(width),
               static_cast<std::uint32_t>(height)};
    for (LONG y = 0; y < height; ++y) {
      const LONG source_row = header->bV5Height < 0 ? y : height - 1 - y;
      for (LONG x = 0; x < width; ++x) {
        const std::uint8_t* from = bgra + (std::size_t(source_row) * width + x) * 4;  // NOLINT
        std::uint8_t* to = read.rgba.data() + (std::size_t(y) * width + x) * 4;       // NOLINT
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
      }
    }
    image = std::move(read);
  }
  GlobalUnlock(data);
  if (!image) return Error{"the clipboard's image is not one of 32-bit pixels"};
  return image;
}

Status write_clipboard_image_of(HWND owner, const Image& image) {
  BITMAPV5HEADER header =
      top_down_alpha_bitmap_header(static_cast<LONG>(image.width), static_cast<LONG>(image.height));
  header.bV5CSType = 0x73524742;  // LCS_sRGB, spelt as a number: the header spells it 'sRGB'
  header.bV5SizeImage = static_cast<DWORD>(image.rgba.size());
  std::vector<std::uint8_t> bytes(sizeof(header) + image.rgba.size());
  std::memcpy(bytes.data(), &header, sizeof(header));
  copy_rgba_as_bgra(image.rgba, bytes.data() + sizeof(header));  // NOLINT
  return set_clipboard_bytes(owner, CF_DIBV5, bytes.data(), bytes.size());
}

Status show_notification_balloon(HWND owner, bool& icon_added, const Notification& notification) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner;
  data.uID = kNotificationIcon;
  if (!icon_added) {
    data.uFlags = NIF_ICON | NIF_STATE;
    data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);  // NOLINT
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
      return Error{"cannot show the notification: the notification area took no icon"};
    }
    icon_added = true;
  }
  data.uFlags = NIF_INFO;
  const std::wstring title = widen(notification.title);
  const std::wstring body = widen(notification.body.empty() ? " " : notification.body);
  wcsncpy_s(data.szInfoTitle, title.c_str(), _TRUNCATE);
  wcsncpy_s(data.szInfo, body.c_str(), _TRUNCATE);
  data.dwInfoFlags = NIIF_INFO;
  if (Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
    return Error{"cannot show the notification: the notification area refused it"};
  }
  return Done{};
}

}  // namespace dremin::win32
