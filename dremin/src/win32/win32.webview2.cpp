#include "win32/win32.webview2.hpp"

#include <commctrl.h>

#include <array>
#include <string_view>

#include "win32/win32.handles.hpp"
#include "win32/win32.shell.hpp"

namespace dremin::win32 {
namespace {

// The registry entry that the Evergreen WebView2 Runtime's installer writes, holding the
// installed version in "pv". Per-machine installs are 32-bit registered (WOW6432Node on a
// 64-bit system), per-user ones live under the user's hive.
constexpr std::wstring_view kClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Location {
  HKEY root;
  REGSAM view;
};
const std::array kLocations{
    Location{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
    Location{HKEY_CURRENT_USER, 0},
};

std::optional<std::wstring> version_at(const Location& location) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(location.root, kClientKey.data(), 0, KEY_QUERY_VALUE | location.view, &raw) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const RegistryKey key(raw);
  std::array<wchar_t, 128> value{};
  auto bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring version(value.data());
  // An uninstalled runtime can leave its entry behind with an empty or all-zero version.
  if (version.empty() || version == L"0.0.0.0") {
    return std::nullopt;
  }
  return version;
}

constexpr wchar_t kDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND /*dialog*/, UINT event, WPARAM /*wparam*/, LPARAM lparam,
                                 LONG_PTR /*data*/) {
  if (event == TDN_HYPERLINK_CLICKED) {
    // Nothing to report if it fails: the dialog stays open and the address stays readable.
    (void)open_with_default_handler(reinterpret_cast<const wchar_t*>(lparam));
  }
  return S_OK;
}

}  // namespace

std::optional<std::wstring> installed_webview2_version() {
  for (const Location& location : kLocations) {
    if (auto version = version_at(location)) {
      return version;
    }
  }
  return std::nullopt;
}

void show_missing_webview2_dialog(HWND owner) {
  const std::wstring content =
      std::wstring(
          L"Could not find the WebView2 Runtime.\n\n"
          L"Make sure it is installed or download it from <A HREF=\"") +
      kDownloadPage + L"\">" + kDownloadPage +
      L"</A>\n\n"
      L"You may have it installed on another user account, but it is not available for this one.";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = on_dialog_event;
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace dremin::win32
