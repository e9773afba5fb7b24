// Finding the WebView2 Runtime through the registry entries its installer writes. The tests
// write and remove those entries in the (Wine) registry they run with.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win32/win32.webview2.hpp"

namespace {

// The braced id is the same one kStable holds below. Here it sits under Clients, and the channel
// tests write it under ClientState, so the two groups of tests touch different keys.
constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The view is part of the address: write_entry and remove_entry both pass it on, so an entry is
// deleted from the registry view it was created in.
struct Location {
  const char* name;
  HKEY root;
  REGSAM view;
};
// KEY_WOW64_32KEY selects the 32-bit view of the machine's software keys, even when the test
// itself is a 64-bit process. The per-user entry needs no such choice and passes 0.
const Location kPerMachine{"per-machine", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const Location kPerUser{"per-user", HKEY_CURRENT_USER, 0};

// The result is ignored on purpose of use: deleting a key that is not there merely returns an
// error code, so this can run before anything was written.
void remove_entry(const Location& location) {
  RegDeleteKeyExW(location.root, kClientKey, location.view, 0);
}

// An empty version still writes a value, one holding just the terminator, which differs from
// having no entry. The ASSERT leaves this helper alone, so after a failure the calling test goes
// on.
void write_entry(const Location& location, const std::wstring& version) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(location.root, kClientKey, 0, nullptr, 0, KEY_SET_VALUE | location.view,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "120.0.2210.91" has 13 characters, so (13 +
  // 1) * 2 = 28 bytes.
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

class Webview2Lookup : public testing::Test {
 protected:
  // Clears entries left by a run that stopped before its own TearDown, so each test starts with
  // neither location filled.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    remove_entry(kPerMachine);
    remove_entry(kPerUser);
  }
};

TEST_F(Webview2Lookup, NoEntryMeansNoRuntime) {
  EXPECT_EQ(dremin::win32::installed_webview2_version(), std::nullopt);
}

TEST_F(Webview2Lookup, EntryCountsOnlyWithARealVersion) {
  struct Case {
    const Location* location;
    const wchar_t* version;
    bool installed;
  };
  for (const Case& c :
       {Case{&kPerMachine, L"120.0.2210.91", true}, Case{&kPerUser, L"120.0.2210.91", true},
        Case{&kPerMachine, L"", false}, Case{&kPerUser, L"0.0.0.0", false}}) {
    write_entry(*c.location, c.version);
    const auto found = dremin::win32::installed_webview2_version();
    EXPECT_EQ(found.has_value(), c.installed) << c.location->name;
    // The EXPECT above does not stop the test, so the optional is checked again before it is
    // dereferenced.
    if (c.installed && found) {
      EXPECT_EQ(*found, c.version);
    }
    // Without this the per-machine entry of the first case would still be there to answer for the
    // per-user one.
    remove_entry(*c.location);
  }
}

// The runtime's DLL is found by the folder each channel's updater records, the machine's
// installs first, stable before Beta, Dev and Canary, in the process's architecture's folder;
// a channel too old for the host, or whose files are gone, is passed over.
constexpr std::wstring_view kStatePrefix = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kStable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const wchar_t* kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// An empty folder deletes the channel's key, so a case can state "not installed" with the same
// call that installs.
void set_machine_folder(const wchar_t* channel, const std::wstring& folder) {
  const std::wstring key_name = std::wstring{kStatePrefix} + channel;
  if (folder.empty()) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), KEY_WOW64_32KEY, 0);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// A runtime folder "<temp>\\dremin-channels\\<name>\\<version>" holding the x64 DLL (or not).
std::wstring runtime_folder(const std::wstring& name, const std::wstring& version, bool with_dll) {
  // GetTempPathW ends its path with a backslash, which is why names are appended to it without a
  // separator.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring{temp} + L"dremin-channels";
  // CreateDirectoryW makes one level at a time, so the parents are made first, in order. For a
  // folder that already exists it just fails, and the ignored result lets the test run again.
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const std::wstring& part :
       {name, version, std::wstring{L"EBWebView"}, std::wstring{L"x64"}}) {
    folder += L"\\" + part;
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  const std::wstring dll = folder + L"\\EmbeddedBrowserWebView.dll";
  if (with_dll) {
    // The file stays empty: the lookup under test is expected to return its path, not to load it.
    CloseHandle(CreateFileW(dll.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  } else {
    // Removes a DLL that may remain from an earlier run; the folders themselves stay, so just the
    // file is missing.
    DeleteFileW(dll.c_str());
  }
  // Stops at the version folder, the form stored in the registry. The lambda dll_of adds the rest
  // of the path for the expected result.
  return std::wstring{temp} + L"dremin-channels\\" + name + L"\\" + version;
}

TEST(Webview2RuntimeLookup, EveryChannelIsLookedUpInOrder) {
  const std::wstring stable = runtime_folder(L"stable", L"130.0.2849.39", true);
  const std::wstring beta = runtime_folder(L"beta", L"131.0.2903.9", true);
  const std::wstring old_beta = runtime_folder(L"old-beta", L"80.0.361.48", true);
  // Same version as the stable runtime, so the missing DLL is the one thing that can make the
  // lookup pass it over.
  const std::wstring gone = runtime_folder(L"gone", L"130.0.2849.39", false);
  const std::wstring canary = runtime_folder(L"canary", L"133.0.3000.0", true);
  const auto dll_of = [](const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  };
  struct Case {
    const char* what;
    std::wstring stable, beta, canary;
    std::wstring found;  // the machine's channel found
  };
  const Case cases[] = {
      {"only Canary", L"", L"", canary, dll_of(canary)},
      {"stable before Canary", stable, L"", canary, dll_of(stable)},
      {"Beta before Canary", L"", beta, canary, dll_of(beta)},
      {"a Beta too old", L"", old_beta, canary, dll_of(canary)},
      {"a stable runtime whose files are gone", gone, beta, L"", dll_of(beta)},
  };
  for (const Case& c : cases) {
    // All three channels are set or deleted in each round, so nothing carries over from the case
    // before.
    set_machine_folder(kStable, c.stable);
    set_machine_folder(kBeta, c.beta);
    set_machine_folder(kCanary, c.canary);
    const auto found = dremin::win32::webview2_runtime_dll();
    EXPECT_EQ(found.value_or(L"(none)"), c.found) << c.what;
  }
  for (const wchar_t* channel : {kStable, kBeta, kCanary}) {
    set_machine_folder(channel, L"");
  }
}

}  // namespace
