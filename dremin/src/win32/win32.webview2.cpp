#include "win32/win32.webview2.hpp"

#include <commctrl.h>
#include <shlobj.h>

#include <array>
#include <string_view>

#include "win32/win32.handles.hpp"
#include "win32/win32.shell.hpp"
#include "win32/win32.text.hpp"
#include "win32/win32.webview2_abi.hpp"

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

// Where the runtime's updater records each installed channel's version folder ("EBWebView"), in
// the order a loader looks: the stable runtime, then the Beta, Dev and Canary channels. Both
// hives are read through the 32-bit view, where the updater writes; the machine's install
// comes first, then the user's.
constexpr std::wstring_view kClientStatePrefix = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr std::array<std::wstring_view, 4> kChannels{
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};
const std::array kStateRoots{HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

// The runtime's folder for this process's architecture.
constexpr std::wstring_view kProcessArchitecture =
#if defined(_M_ARM64) || defined(__aarch64__)
    L"arm64";
#elif defined(_M_X64) || defined(__x86_64__)
    L"x64";
#else
    L"x86";
#endif
// Older runtimes lack parts of the interfaces the host calls.
constexpr std::array<unsigned long, 4> kOldestRuntime{86, 0, 616, 0};

std::optional<std::wstring> version_folder_at(HKEY root, std::wstring_view channel) {
  const std::wstring state_key = std::wstring{kClientStatePrefix} + std::wstring{channel};
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, state_key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &raw) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const RegistryKey key(raw);
  std::array<wchar_t, MAX_PATH> value{};
  auto bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS ||
      value[0] == L'\0') {
    return std::nullopt;
  }
  return std::wstring(value.data());
}

// The folder's last component is the runtime's version "a.b.c.d".
bool new_enough(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
    folder.remove_suffix(1);
  }
  const auto slash = folder.find_last_of(L"\\/");
  std::wstring_view version = slash == std::wstring_view::npos ? folder : folder.substr(slash + 1);
  std::array<unsigned long, 4> parts{};
  for (unsigned long& part : parts) {
    if (version.empty() || version.front() < L'0' || version.front() > L'9') {
      return false;
    }
    while (!version.empty() && version.front() >= L'0' && version.front() <= L'9') {
      part = part * 10 + static_cast<unsigned long>(version.front() - L'0');
      version.remove_prefix(1);
    }
    if (!version.empty() && version.front() == L'.') {
      version.remove_prefix(1);
    }
  }
  return parts >= kOldestRuntime;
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

std::optional<std::wstring> webview2_runtime_dll() {
  for (HKEY root : kStateRoots) {
    for (const std::wstring_view channel : kChannels) {
      std::optional<std::wstring> folder = version_folder_at(root, channel);
      if (!folder || !new_enough(*folder)) {
        continue;
      }
      if (folder->back() != L'\\') {
        *folder += L'\\';
      }
      std::wstring dll = *folder + L"EBWebView\\" + std::wstring{kProcessArchitecture} + L"\\" +
                         webview2::kRuntimeDllName;
      if (GetFileAttributesW(dll.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return dll;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> webview2_user_data_folder(const std::string& identifier) {
  wchar_t* local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) ||
      identifier.empty()) {
    CoTaskMemFree(local);
    return std::nullopt;
  }
  std::wstring folder = std::wstring(local) + L"\\" + widen(identifier);
  CoTaskMemFree(local);
  return folder;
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
