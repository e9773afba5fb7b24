// Finding the WebView2 Runtime through the registry entries its installer writes. The tests
// write and remove those entries in the (Wine) registry they run with.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win32/win32.webview2.hpp"

namespace {

// The path is relative to a root key, and the same path serves both locations below.
constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Location {
  const char* name;
  HKEY root;
  // Extra access bits that choose the registry view, combined with the access rights when a key is
  // created.
  REGSAM view;
};
// The flag makes a 64-bit process use the 32-bit view of the machine's software keys.
const Location kPerMachine{"per-machine", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY};
const Location kPerUser{"per-user", HKEY_CURRENT_USER, 0};

void remove_entry(const Location& location) {
  // The result is ignored, so removing an entry that does not exist is no failure, and SetUp can
  // run on an empty registry.
  RegDeleteKeyExW(location.root, kClientKey, location.view, 0);
}

void write_entry(const Location& location, const std::wstring& version) {
  HKEY key = nullptr;
  // A failed ASSERT leaves only this helper, not the calling test, but it does keep the null key
  // from being used below.
  ASSERT_EQ(RegCreateKeyExW(location.root, kClientKey, 0, nullptr, 0, KEY_SET_VALUE | location.view,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "120.0.2210.91" has 13 characters, giving 14
  // * 2 = 28 bytes.
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

class Webview2Lookup : public testing::Test {
 protected:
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
    if (c.installed && found) {
      EXPECT_EQ(*found, c.version);
    }
    // Removed before the next case, so an entry in one location cannot answer for the other.
    remove_entry(*c.location);
  }
}

}  // namespace
