// The opener's platform calls on Windows, through the shell: ShellExecute for URIs and
// programs, the shell's folder view for revealing files. No command line is ever built from
// the page's strings: the URI is passed to the program as its single parameter, quoted.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "win32/win32.backend.hpp"
#include "win32/win32.shell.hpp"
#include "win32/win32.text.hpp"

namespace dremin::win32 {

void Win32Backend::open_uri(const std::string& uri, const std::optional<std::string>& program,
                            OpenFinished done) {
  if (!program) {
    done(open_with_default_handler(widen(uri)));
    return;
  }
  // One argument, quoted; a quote inside it cannot end the argument because URIs escape it.
  std::wstring argument = widen(uri);
  if (argument.find(L'"') != std::wstring::npos) {
    done(Error{"Failed to open " + uri + ": it contains a quotation mark"});
    return;
  }
  argument = L"\"" + argument + L"\"";
  const std::wstring application = widen(*program);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", application.c_str(), argument.c_str(), nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    done(Error{"Failed to open " + uri + " with " + *program + ": " +
               system_message(GetLastError())});
    return;
  }
  done(Done{});
}

void Win32Backend::reveal_items(const std::vector<std::string>& paths, OpenFinished done) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Status shown_all = Done{};
  for (const std::string& path : paths) {
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(widen(path).c_str());
    if (item == nullptr) {
      shown_all = Error{"Failed to reveal " + path + ": no such item"};
      break;
    }
    const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (FAILED(shown)) {
      shown_all = Error{"Failed to reveal " + path + ": " +
                        system_message(static_cast<unsigned long>(shown))};
      break;
    }
  }
  if (SUCCEEDED(initialised)) {
    CoUninitialize();
  }
  done(std::move(shown_all));
}

std::string Win32Backend::file_uri(const std::string& absolute_path) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:///";
  for (const char raw : absolute_path) {
    const auto c = static_cast<unsigned char>(raw);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (c == '\\') {
      uri += '/';
    } else if (keep) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

}  // namespace dremin::win32
