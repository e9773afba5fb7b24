// The WebView2 host of ravo.exe against the stand-in runtime (standin_runtime.cpp): each run
// registers the stand-in in this Wine prefix's registry, as the runtime's updater would, starts
// ravo.exe with a page to play, waits for it to end, and only then reads what the stand-in
// recorded. The resource answers are compared with what the core's answer function gives for
// the same address.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context.hpp"
#include "core/bridge_protocol.hpp"
#include "dremin/assets.hpp"
#include "dremin/scripts/page_scripts.hpp"
#include "win32/win32.webview2_abi.hpp"

namespace {

using namespace dremin::webview2;  // NOLINT(google-build-using-namespace)

// Has no trailing slash, so every path joined to it must bring its own: kOrigin + "/index.html".
// The same text is handed to the answer function as the origin to serve.
constexpr std::string_view kOrigin = "http://dremin.localhost";
// Used twice in SetUp: as the last part of the runtime folder and as the registry's "pv" value.
// Sharing one constant keeps the two in step.
constexpr wchar_t kVersion[] = L"130.0.2849.39";
// Written and deleted with no view flag, so both calls reach this process's default registry view.
constexpr wchar_t kClientKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Written and deleted with KEY_WOW64_32KEY. Deleting through another view could miss the key that
// SetUp made.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// One wide character per input byte is room enough: UTF-8 never needs fewer bytes than UTF-16
// needs units, and a four-byte sequence becomes two. The length is passed explicitly, so no
// terminator is counted, and the buffer is then cut to what was written. For empty input the call
// returns 0 and the result is empty.
std::wstring widen(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Reserves four bytes per UTF-16 unit, more than the three that a unit can need at most, then cuts
// the string to the length the conversion reports. Empty input gives an empty string.
std::string narrow(std::wstring_view text) {
  std::string out(text.size() * 4, '\0');
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// A path of the build machine as this Wine process sees it.
std::wstring host_path(std::string_view unix_path) {
  // Relies on Wine's usual mapping of drive Z: to the Unix root, so the path must be absolute:
  // "/build/ravo.exe" becomes "Z:\build\ravo.exe".
  std::wstring path = L"Z:" + widen(unix_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

// Two lower-case digits for each byte, high half first. The spelling matters:
// CompletesEveryRequestOnce puts this text into a log line that is compared whole.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Without the cast, a byte such as 0xC3 could be a negative char and index outside the digits.
    // As unsigned it is 195, giving 12 and 3, that is "c3".
    out += kDigits[static_cast<unsigned char>(c) >> 4U];
    out += kDigits[static_cast<unsigned char>(c) & 0xFU];
  }
  return out;
}

// Reads the digits pair by pair, so "4f4b" gives "OK" and an empty field gives an empty string. A
// single digit left at the end is ignored, and a pair that does not begin with a number makes
// std::stoi throw.
std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Must stay a void function, because ASSERT_EQ returns from it on failure. That return leaves only
// this helper: the caller goes on, with the failure recorded.
void set_string(HKEY root, const wchar_t* key_path, REGSAM view, const wchar_t* name,
                const std::wstring& value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(root, key_path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size is in bytes and includes the terminating null: the 13 characters of kVersion make (13
  // + 1) * 2 = 28.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

struct Outcome {
  // Stays 0 when the process could not be started. play records a test failure in that case, so
  // the 0 alone does not make a test pass.
  unsigned long exit_code = 0;
  std::vector<std::string> log;
  std::string errors;  // ravo.exe's standard error

  [[nodiscard]] std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log) {
      if (line.starts_with(prefix)) {
        found.push_back(line.substr(prefix.size()));
      }
    }
    return found;
  }
  [[nodiscard]] bool has(std::string_view line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // What the host called while the stand-in played `step`, up to the next step.
  [[nodiscard]] std::vector<std::string> calls_during(std::string_view step) const {
    auto at = std::find(log.begin(), log.end(), "step " + std::string{step});
    std::vector<std::string> calls;
    if (at != log.end()) {
      for (++at; at != log.end() && !at->starts_with("step "); ++at) {
        calls.push_back(*at);
      }
    }
    return calls;
  }
  // What the host called before the first step.
  [[nodiscard]] std::vector<std::string> calls_before_steps() const {
    return {log.begin(), std::find_if(log.begin(), log.end(), [](const std::string& line) {
              return line.starts_with("step ");
            })};
  }
  // The index of the first and of the last line that starts with `prefix` (log.size() if none).
  [[nodiscard]] std::pair<std::size_t, std::size_t> span_of(std::string_view prefix) const {
    std::size_t first = log.size();
    std::size_t last = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].starts_with(prefix)) {
        first = std::min(first, i);
        last = i;
      }
    }
    return {first, last};
  }
  [[nodiscard]] std::string report() const {
    std::string text = "--- stand-in log:\n";
    for (const std::string& line : log) {
      // Recorded bodies are in hexadecimal and can be very long, so each line is cut to 300
      // characters to keep a failure message readable.
      text += line.substr(0, 300) + "\n";
    }
    return text + "--- stderr of ravo.exe:\n" + errors;
  }
};

class WebviewHost : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns a path that ends in a backslash, so the folder name follows directly.
    // The process id keeps test programs that run at the same time apart.
    work_ = std::wstring(temp) + L"dremin-host-" + std::to_wstring(GetCurrentProcessId());
    runtime_folder_ = work_ + L"\\runtime\\" + kVersion;
    const std::wstring dll_folder = runtime_folder_ + L"\\EBWebView\\x64";
    // CreateDirectoryW makes one level at a time, so every prefix that ends before a backslash is
    // created in turn. For "C:\a\b" these are "C:", "C:\a" and, once find returns npos, the whole
    // path, which also ends the loop. Levels that exist already make the call fail harmlessly, so
    // its result is not looked at.
    for (std::size_t at = 0; at != std::wstring::npos;) {
      at = dll_folder.find(L'\\', at + 1);
      CreateDirectoryW(dll_folder.substr(0, at).c_str(), nullptr);
    }
    // FALSE allows overwriting: the folder outlives a test, so the second test of a process finds
    // the first one's copy here.
    ASSERT_TRUE(CopyFileW(host_path(STANDIN_DLL).c_str(),
                          (dll_folder + L"\\" + kRuntimeDllName).c_str(), FALSE));
    // What the runtime's installer and updater write for a per-user install.
    set_string(HKEY_CURRENT_USER, kClientKey, 0, L"pv", kVersion);
    // The value names the version folder itself, not the EBWebView\x64 folder below it that holds
    // the DLL.
    set_string(HKEY_CURRENT_USER, kClientStateKey, KEY_WOW64_32KEY, L"EBWebView", runtime_folder_);
  }

  // Each key is removed through the view it was written with. GoogleTest calls this even after a
  // fatal failure in SetUp, when a key may not exist, so the results are not checked. The files in
  // the work folder stay.
  void TearDown() override {
    RegDeleteKeyExW(HKEY_CURRENT_USER, kClientKey, 0, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, kClientStateKey, KEY_WOW64_32KEY, 0);
  }

  // Runs ravo.exe (or `program`) with the stand-in playing `steps`, until it ends (at most
  // 120 s).
  Outcome play(const std::vector<std::string>& steps, std::string_view program = RAVO_EXE) {
    const std::wstring log_path = work_ + L"\\standin.log";
    const std::wstring play_path = work_ + L"\\play.txt";
    const std::wstring errors_path = work_ + L"\\stderr.txt";
    DeleteFileW(log_path.c_str());
    {
      std::ofstream play_file(std::filesystem::path(play_path), std::ios::binary);
      for (const std::string& step : steps) {
        play_file << step << '\n';
      }
    }
    SetEnvironmentVariableW(L"DREMIN_STANDIN_LOG", log_path.c_str());
    SetEnvironmentVariableW(L"DREMIN_STANDIN_PLAY", play_path.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errors = CreateFileW(errors_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors;
    startup.hStdOutput = errors;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + host_path(program) + L"\"";
    Outcome result;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
      CloseHandle(errors);
      ADD_FAILURE() << "cannot start ravo.exe";
      return result;
    }
    CloseHandle(errors);
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, INFINITE);
      ADD_FAILURE() << "ravo.exe did not end within 120 s";
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The process has ended: nothing writes these any more.
    std::istringstream lines(read_file(log_path));
    for (std::string line; std::getline(lines, line);) {
      result.log.push_back(line);
    }
    result.errors = read_file(errors_path);
    return result;
  }

  std::wstring work_;
  std::wstring runtime_folder_;
};

// The answer as the stand-in recorded it, split into its parts.
struct Recorded {
  // The defaults are values that no good answer has, so a field missing from the log line shows up
  // as a failed comparison.
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int count = 0;
  int deferrals = 0;
  int completions = 0;
  bool on_ui_thread = false;  // the response set, and the deferral completed, on the UI thread
};

std::optional<Recorded> recorded_answer(const Outcome& run, const std::string& address) {
  for (const std::string& line : run.lines_starting("answer " + address + " ")) {
    Recorded recorded;
    std::istringstream fields(line);
    // Fields are separated by white space, so a value cannot contain any. That is why the reason,
    // headers and body arrive in hexadecimal.
    for (std::string field; fields >> field;) {
      // The first equals sign splits the field: "status=500" gives "status" and "500". A field
      // with an unknown name, or with no equals sign at all, matches no branch below and is
      // skipped.
      const auto equals = field.find('=');
      const std::string name = field.substr(0, equals);
      const std::string value = field.substr(equals + 1);
      if (name == "count") {
        recorded.count = std::stoi(value);
      } else if (name == "deferrals") {
        recorded.deferrals = std::stoi(value);
      } else if (name == "completions") {
        recorded.completions = std::stoi(value);
      } else if (name == "ui") {
        recorded.on_ui_thread = value == "1";
      } else if (name == "status") {
        recorded.status = std::stoi(value);
      } else if (name == "reason") {
        recorded.reason = unhex(value);
      } else if (name == "body") {
        recorded.body = unhex(value);
      } else if (name == "headers") {
        std::istringstream header_lines(unhex(value));
        for (std::string header; std::getline(header_lines, header);) {
          // std::getline cuts at the line feed only, so a header line ended by CR LF still carries
          // its carriage return. Left in place, it would make every comparison of header values
          // fail.
          if (!header.empty() && header.back() == '\r') {
            header.pop_back();
          }
          // Only the first ": " separates name from value, so a value may contain colons itself.
          // The name ends at the colon, and the value starts two characters later.
          const auto colon = header.find(": ");
          recorded.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
        }
      }
    }
    return recorded;
  }
  return std::nullopt;
}

const dremin::AppContext& ravo_context() {
  // Built on first use and kept, so the reference stays valid for the whole test program. The
  // assets, security settings and package name that the tests expect are taken from here.
  static const dremin::AppContext context = ravo::build_app_context();
  return context;
}

std::string greet_call(const nlohmann::json& args) {
  return dremin::bridge::encode_call("greet", args);
}

// The page ravo.exe opens by itself: its request appears in the log without a step in the play.
const std::string kDocument = std::string{kOrigin} + "/index.html";

TEST(WebviewAbi, SlotsAreTheRuntimes) {
  // A pointer to a virtual member holds 1 + the method's byte offset in the vtable.
  auto slot = [](auto method) {
    std::ptrdiff_t raw = 0;
    std::memcpy(&raw, &method, sizeof raw);
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
  };
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3);
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateWebResourceResponse), 4);
  EXPECT_EQ(slot(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_IsVisible), 4);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_Bounds), 6);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_ZoomFactor), 8);
  EXPECT_EQ(slot(&ICoreWebView2Controller::MoveFocus), 12);
  EXPECT_EQ(slot(&ICoreWebView2Controller::Close), 24);
  EXPECT_EQ(slot(&ICoreWebView2Controller::get_CoreWebView2), 25);
  EXPECT_EQ(slot(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsScriptEnabled), 4);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreHostObjectsAllowed), 16);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20);
  EXPECT_EQ(slot(&ICoreWebView2Settings2::put_UserAgent), 22);
  EXPECT_EQ(slot(&ICoreWebView2Settings3::get_AreBrowserAcceleratorKeysEnabled), 23);
  EXPECT_EQ(slot(&ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24);
  EXPECT_EQ(slot(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23);
  EXPECT_EQ(slot(&ICoreWebView2::get_Settings), 3);
  EXPECT_EQ(slot(&ICoreWebView2::Navigate), 5);
  EXPECT_EQ(slot(&ICoreWebView2::add_NavigationStarting), 7);
  EXPECT_EQ(slot(&ICoreWebView2::add_ProcessFailed), 25);
  EXPECT_EQ(slot(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27);
  EXPECT_EQ(slot(&ICoreWebView2::ExecuteScript), 29);
  EXPECT_EQ(slot(&ICoreWebView2::Reload), 31);
  EXPECT_EQ(slot(&ICoreWebView2::PostWebMessageAsString), 33);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebMessageReceived), 34);
  EXPECT_EQ(slot(&ICoreWebView2::add_NewWindowRequested), 44);
  EXPECT_EQ(slot(&ICoreWebView2::OpenDevToolsWindow), 51);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebResourceRequested), 55);
  EXPECT_EQ(slot(&ICoreWebView2::AddWebResourceRequestedFilter), 57);
  EXPECT_EQ(slot(&ICoreWebView2::add_WindowCloseRequested), 59);
  EXPECT_EQ(slot(&ICoreWebView2::remove_WindowCloseRequested), 60);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::GetDeferral), 6);
  EXPECT_EQ(slot(&ICoreWebView2Deferral::Complete), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext), 7);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequest::get_Uri), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequest::get_Headers), 9);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceResponse::put_ReasonPhrase), 9);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9);
  EXPECT_EQ(slot(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6);
  EXPECT_EQ(slot(&ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10);
  EXPECT_EQ(slot(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3);
  // The window policy's.
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDefaultScriptDialogsEnabled), 8);
  EXPECT_EQ(slot(&ICoreWebView2::add_ScriptDialogOpening), 21);
  EXPECT_EQ(slot(&ICoreWebView2_2::get_Environment), 67);
  EXPECT_EQ(slot(&ICoreWebView2_3::ClearVirtualHostNameToFolderMapping), 72);
  EXPECT_EQ(slot(&ICoreWebView2_4::add_FrameCreated), 73);
  EXPECT_EQ(slot(&ICoreWebView2_4::add_DownloadStarting), 75);
  EXPECT_EQ(slot(&ICoreWebView2_4::remove_DownloadStarting), 76);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation), 3);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::put_Cancel), 5);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath), 6);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath), 7);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::GetDeferral), 10);
  EXPECT_EQ(slot(&ICoreWebView2DownloadOperation::get_Uri), 9);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::get_Uri), 3);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::get_Kind), 4);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::get_Message), 5);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::Accept), 6);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::get_DefaultText), 7);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::put_ResultText), 9);
  EXPECT_EQ(slot(&ICoreWebView2ScriptDialogOpeningEventArgs::GetDeferral), 10);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated), 4);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_IsRedirected), 5);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8);
  // Frames, and what a page hands over with its messages.
  EXPECT_EQ(slot(&ICoreWebView2_4::remove_FrameCreated), 74);
  EXPECT_EQ(slot(&ICoreWebView2FrameCreatedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&ICoreWebView2FrameCreatedEventArgs::get_Frame), 3);
  EXPECT_EQ(slot(&ICoreWebView2Frame::get_Name), 3);
  EXPECT_EQ(slot(&ICoreWebView2Frame::add_Destroyed), 8);
  EXPECT_EQ(slot(&ICoreWebView2Frame::IsDestroyed), 10);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::add_NavigationStarting), 11);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::ExecuteScript), 19);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::PostWebMessageAsJson), 20);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::PostWebMessageAsString), 21);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::add_WebMessageReceived), 22);
  EXPECT_EQ(slot(&ICoreWebView2Frame2::remove_WebMessageReceived), 23);
  EXPECT_EQ(slot(&ICoreWebView2FrameWebMessageReceivedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&ICoreWebView2FrameDestroyedEventHandler::Invoke), 3);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs2::get_AdditionalObjects), 6);
  EXPECT_EQ(slot(&ICoreWebView2ObjectCollectionView::get_Count), 3);
  EXPECT_EQ(slot(&ICoreWebView2ObjectCollectionView::GetValueAtIndex), 4);
  EXPECT_EQ(slot(&ICoreWebView2File::get_Path), 3);
}

// One run plays the whole page: start-up, sizes, the local origin's answers, the bridge, a new
// window, and the window's closing.
TEST_F(WebviewHost, PlaysThePage) {
  const std::string script = std::string{kOrigin} + RAVO_SERVED_SCRIPT;
  const std::string style = std::string{kOrigin} + RAVO_SERVED_STYLE;
  const std::string local = std::string{kOrigin} + "/index.html";
  const std::vector<std::string> local_addresses = {script, style, std::string{kOrigin} + "/",
                                                    std::string{kOrigin} + "/missing/page.css",
                                                    std::string{kOrigin} + "/no/such.png"};
  const std::vector<std::string> outside = {"http://other.localhost/index.html",
                                            "https://dremin.localhost/index.html",
                                            "http://dremin.localhost.evil.example/index.html"};
  std::vector<std::string> steps = {"resize 700 500"};
  for (const auto& address : local_addresses) {
    steps.push_back("request " + address);
  }
  for (const auto& address : outside) {
    steps.push_back("request " + address);
  }
  const std::string prefix = "invalid args `name` for command `greet`: ";
  struct Call {
    std::string step;
    std::optional<nlohmann::json> reply;  // {"ok", "value"}; nothing: never answered
  };
  const std::vector<Call> calls = {
      {"message " + local + " key 1 " + greet_call({{"name", "Lan"}}),
       nlohmann::json{{"ok", true}, {"value", "Chào Lan! Lời chào này do phần C++ viết."}}},
      {"message " + local + " key 2 " + greet_call(nlohmann::json::object()),
       nlohmann::json{{"ok", false},
                      {"value", prefix + "command greet missing required key name"}}},
      {"message " + local + " key 3 " + greet_call({{"name", 42}}),
       nlohmann::json{
           {"ok", false},
           {"value", prefix + "invalid type: integer `42`, expected a borrowed string"}}},
      {"message " + local + " key 4 " +
           dremin::bridge::encode_call("no_such_command", nlohmann::json::object()),
       nlohmann::json{{"ok", false}, {"value", "Command no_such_command not found"}}},
      {"message https://evil.example/index.html key 5 " + greet_call({{"name", "Eve"}}), {}},
      {"message http://dremin.localhost.evil.example/ key 6 " + greet_call({{"name", "Eve"}}), {}},
      {"message " + local + " nokey 7 " + greet_call({{"name", "Eve"}}), {}},
      {"message " + local + " key 8 " + greet_call({{"name", "Mai"}}),
       nlohmann::json{{"ok", true}, {"value", "Chào Mai! Lời chào này do phần C++ viết."}}},
  };
  for (const Call& call : calls) {
    steps.push_back(call.step);
  }
  steps.emplace_back("new-window https://example.com/");
  steps.emplace_back("close");

  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);

  // Start-up: the entry point with the application's own data folder, on an STA thread.
  wchar_t* local_data = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local_data)));
  const std::string local_folder = narrow(local_data);
  CoTaskMemFree(local_data);
  const auto entry = run.lines_starting("entry ");
  ASSERT_EQ(entry.size(), 1U);
  EXPECT_TRUE(entry[0].starts_with("flag=1 type=0 folder=" + local_folder +
                                   "\\vn.kelvo.dremin.ravo options=0"));
  EXPECT_TRUE(run.has("apartment sta"));
  EXPECT_EQ(run.lines_starting("navigate "), std::vector<std::string>{kDocument});
  EXPECT_EQ(run.lines_starting("filter "), std::vector<std::string>{std::string{kOrigin} + "/* 0"});
  EXPECT_TRUE(run.has("setting AreDevToolsEnabled 0"));  // a release build
  EXPECT_TRUE(run.has("setting IsZoomControlEnabled 0"));
  EXPECT_TRUE(run.has("setting IsWebMessageEnabled 1"));

  // The scripts: the forwarder, then the page's bridge and the global scripts, each for
  // documents of the local origin only.
  const auto scripts = run.lines_starting("script ");
  ASSERT_GE(scripts.size(), 4U);
  const std::string guard =
      "if (location.origin === \"http://dremin.localhost\" && self.origin === "
      "\"http://dremin.localhost\") { | ";
  for (const auto& line : scripts) {
    EXPECT_TRUE(line.starts_with(guard)) << line;
  }
  // The forwarder is Dremin's embedded one with this run's key filled in (the stand-in logs
  // each script's first line: all of a minified script); the page's bridge follows.
  std::string forwarder{dremin::scripts::kBridgeWebview2};
  const std::string key_placeholder = "__DREMIN_BRIDGE_KEY__";
  const std::size_t key_at = forwarder.find(key_placeholder);
  forwarder = forwarder.substr(0, forwarder.find('\n'));
  if (key_at < forwarder.size()) {
    // The key goes in as a JSON string: 64 hexadecimal digits in quotes.
    ASSERT_GE(scripts[0].size(), guard.size() + key_at + 66);
    const std::string key = scripts[0].substr(guard.size() + key_at + 1, 64);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    forwarder.replace(key_at, key_placeholder.size(), '"' + key + '"');
  }
  // So do the longest call the app takes (the default) and its refusal of a longer one.
  for (const auto& [placeholder, value] :
       std::initializer_list<std::pair<std::string, std::string>>{
           {"__DREMIN_LARGEST_CALL__", "134217728"},
           {"__DREMIN_CALL_TOO_LONG__",
            R"("the call is longer than 134217728 characters, the most the shell takes")"}}) {
    const std::size_t at = forwarder.find(placeholder);
    ASSERT_NE(at, std::string::npos) << placeholder;
    forwarder.replace(at, placeholder.size(), value);
  }
  EXPECT_EQ(scripts[0], guard + forwarder);
  const std::string bridge{dremin::scripts::kBridge};
  EXPECT_TRUE(scripts[1].starts_with(
      guard + bridge.substr(0, std::min(bridge.find('\n'), bridge.find("__DREMIN_PATTERN__")))))
      << scripts[1];

  // The controller fills the client area, and follows it.
  const auto bounds = run.lines_starting("bounds ");
  ASSERT_GE(bounds.size(), 2U);
  for (const auto& line : bounds) {
    int left = -1, top = -1, right = -1, bottom = -1, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d client %d %d", &left, &top, &right, &bottom,
                          &width, &height),
              6)
        << line;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, width);
    EXPECT_EQ(bottom, height);
  }
  const auto resized = run.lines_starting("resized client ");
  ASSERT_EQ(resized.size(), 1U);
  EXPECT_NE(std::find(bounds.begin(), bounds.end(), "0 0 " + resized[0] + " client " + resized[0]),
            bounds.end());

  // Every local address is answered once, exactly as the answer function answers it: made on a
  // worker, handed to the request on the UI thread, and the request's deferral completed once.
  std::vector<std::string> answered = local_addresses;
  answered.insert(answered.begin(), kDocument);
  for (const std::string& address : answered) {
    SCOPED_TRACE(address);
    const dremin::AssetResponse expected = dremin::answer_asset_request(
        *ravo_context().assets, address, kOrigin, ravo_context().config.security);
    const auto got = recorded_answer(run, address);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->count, 1);
    EXPECT_EQ(got->deferrals, 1);
    EXPECT_EQ(got->completions, 1);
    EXPECT_TRUE(got->on_ui_thread);
    EXPECT_TRUE(run.has("released " + address + " completions=1"));  // never once more
    EXPECT_EQ(got->status, expected.status);
    EXPECT_EQ(got->reason, expected.status == 200 ? "OK" : "Internal Server Error");
    EXPECT_EQ(got->headers, expected.headers);
    EXPECT_EQ(hex(got->body), hex(std::string(expected.body.begin(), expected.body.end())));
  }
  // Addresses outside the local origin are no business of the filter, nor of the host.
  for (const std::string& address : outside) {
    EXPECT_TRUE(run.has("unfiltered " + address)) << address;
  }

  // The bridge: the answered calls settle in order, the others never.
  std::vector<nlohmann::json> expected_replies;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].reply) {
      nlohmann::json reply = *calls[i].reply;
      reply["id"] = i + 1;
      expected_replies.push_back(reply);
    }
  }
  std::vector<nlohmann::json> replies;
  for (const std::string& text : run.lines_starting("reply ")) {
    replies.push_back(nlohmann::json::parse(text));
  }
  EXPECT_EQ(replies, expected_replies);
  EXPECT_NE(run.errors.find("dropped a command request: a message from another origin "
                            "(https://evil.example)"),
            std::string::npos);
  EXPECT_NE(run.errors.find("dropped a command request: missing or wrong key"), std::string::npos);

  // No new window: the request is handled and nothing opens.
  EXPECT_TRUE(run.has("new-window https://example.com/ handled=1 new=0"));
  EXPECT_TRUE(run.has("close"));
}

// Every request is completed once, on the UI thread, also when no answer can be given: an
// empty error response when the runtime cannot make the real one, none for a window that was
// closed meanwhile. The application ends normally either way.
TEST_F(WebviewHost, CompletesEveryRequestOnce) {
  const std::string address = std::string{kOrigin} + RAVO_SERVED_SCRIPT;
  const std::string completed = "deferrals=1 completions=1 ui=1";
  struct Case {
    std::vector<std::string> steps;
    std::string recorded;  // the stand-in's line for the request
    std::string reported;  // on ravo.exe's standard error
  };
  // In the first case the real answer fails and an empty 500 takes its place. The second has no
  // close step, because request-closing brings the window's end with it; the "close" line is still
  // expected below.
  const std::vector<Case> cases = {
      {{"refuse-bodies", "request " + address, "close"},
       "answer " + address + " count=1 " + completed +
           " status=500 reason=" + hex("Internal Server Error") + " headers= body=",
       "dremin: cannot answer a request of the local origin: "},
      {{"request-closing " + address}, "unanswered " + address + " " + completed, ""},
  };
  // Each case needs a run of its own, since both end with the window closed.
  for (const Case& c : cases) {
    const Outcome run = play(c.steps);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_TRUE(run.has(c.recorded)) << c.recorded;
    EXPECT_TRUE(run.has("released " + address + " completions=1"));
    // An empty text is found at position 0, so this check passes for the case that expects no
    // message.
    EXPECT_NE(run.errors.find(c.reported), std::string::npos);
    EXPECT_TRUE(run.has("close"));
  }
}

// The window serves the application: a download is refused, the main frame stays on the
// application's origins (a dropped file or link included), a new window still opens nothing,
// and a dialog of another origin shows nothing. Each refusal is one line on stderr.
TEST_F(WebviewHost, KeepsTheWindowPolicy) {
  const std::string local = std::string{kOrigin} + "/other.html";
  // Builds the exact message for a refused main-frame navigation, so the cases differ only in the
  // address.
  auto navigation = [](const std::string& address) {
    return "refused a navigation of the window main to " + address +
           " (not the application's origin)";
  };
  struct Case {
    std::string step;
    std::string recorded;  // the stand-in's line for the step
    std::string reported;  // on ravo.exe's standard error; "" for nothing
  };
  // All cases share one run, so each must leave the window usable for the next. Downloads are
  // refused even from the local origin, while a navigation to a local page goes through with
  // cancel=0. The alert and the prompt leave the same recorded line; only their messages on
  // standard error tell them apart.
  const std::vector<Case> cases = {
      {"download https://evil.example/payload.exe",
       "download https://evil.example/payload.exe cancel=1 deferrals=0 completions=0",
       "refused a download of https://evil.example/payload.exe (the application does not allow "
       "downloads)"},
      {"download " + local, "download " + local + " cancel=1 deferrals=0 completions=0",
       "refused a download of " + local + " (the application does not allow downloads)"},
      {"navigation script https://evil.example/", "navigation https://evil.example/ cancel=1",
       navigation("https://evil.example/")},
      {"navigation redirect https://evil.example/landing",
       "navigation https://evil.example/landing cancel=1",
       navigation("https://evil.example/landing")},
      {"navigation script http://dremin.localhost.evil.example/",
       "navigation http://dremin.localhost.evil.example/ cancel=1",
       navigation("http://dremin.localhost.evil.example/")},
      {"navigation user file:///C:/users/notes.txt",
       "navigation file:///C:/users/notes.txt cancel=1", navigation("file:///C:/users/notes.txt")},
      {"navigation script data:text/html,<p>page</p>",
       "navigation data:text/html,<p>page</p> cancel=1", navigation("data:text/html,<p>page</p>")},
      {"drop file:///C:/users/secret.txt", "drop file:///C:/users/secret.txt cancel=1",
       navigation("file:///C:/users/secret.txt")},
      {"drop data:text/plain,dropped", "drop data:text/plain,dropped cancel=1",
       navigation("data:text/plain,dropped")},
      {"navigation user " + local, "navigation " + local + " cancel=0", ""},
      {"new-window https://example.com/", "new-window https://example.com/ handled=1 new=0", ""},
      {"dialog alert https://evil.example/frame.html ok Hello",
       "dialog https://evil.example/frame.html accepted=0 result= deferrals=0 completions=0 shown=",
       "refused an alert dialog of a frame that is not the application's"},
      {"dialog prompt https://evil.example/frame.html ok Password?",
       "dialog https://evil.example/frame.html accepted=0 result= deferrals=0 completions=0 shown=",
       "refused a prompt dialog of a frame that is not the application's"},
  };
  std::vector<std::string> steps;
  for (const Case& c : cases) {
    steps.push_back(c.step);
  }
  steps.emplace_back("close");
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_TRUE(run.has("handler DownloadStarting"));
  EXPECT_TRUE(run.has("setting AreDefaultScriptDialogsEnabled 0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_TRUE(run.has(c.recorded)) << c.recorded;
    if (!c.reported.empty()) {
      EXPECT_NE(run.errors.find(c.reported), std::string::npos) << c.reported;
    }
  }
  // Refused, the navigations leave the page as it was: no document but the first is requested.
  EXPECT_EQ(run.lines_starting("answer ").size(), 1U);
}

// The local origin's dialogs are the shell's, titled with the application's name; one raised
// right after the last offers to stop the page's dialogs, and a new document starts afresh.
TEST_F(WebviewHost, ShowsTheLocalOriginsDialogs) {
  const std::string first = std::string{kOrigin} + "/index.html";
  const std::string second = std::string{kOrigin} + "/other.html";
  // The order is the test. The confirm follows the alert directly, so it carries the offer to
  // stop, and "ok+prevent" accepts it. The prompt after it is then refused unseen, and only the
  // navigation lets the last prompt appear, again without the offer.
  const Outcome run = play({
      "dialog alert " + first + " ok Hello there",
      "dialog confirm " + first + " ok+prevent Sure?",
      "dialog prompt " + first + " ok Name?",
      "navigation user " + second,
      "dialog prompt " + second + " ok Your name?",
      "close",
  });
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  const std::string title = ravo_context().package.name;
  const std::string prevent = "Prevent this page from creating more dialogs";
  const auto dialogs = run.lines_starting("dialog ");
  // Fatal, because the loop below takes the lines by index. The refused dialog leaves a line too,
  // hence four and not three.
  ASSERT_EQ(dialogs.size(), 4U);
  struct Expected {
    std::string start;                   // the line up to the dialog's texts
    std::vector<std::string> shown;      // texts the shown dialog holds
    std::vector<std::string> not_shown;  // texts it must not hold
  };
  // In the order of the dialog steps. A shown dialog takes one deferral and completes it, while
  // the refused one is settled with no deferral and an empty "shown=". Only the accepted prompt
  // has a result text.
  const std::vector<Expected> expected = {
      {first + " accepted=1 result= deferrals=1 completions=1 shown=" + title + "|",
       {"Hello there"},
       {prevent}},
      {first + " accepted=1 result= deferrals=1 completions=1 shown=" + title + "|",
       {"Sure?", prevent},
       {}},
      {first + " accepted=0 result= deferrals=0 completions=0 shown=", {}, {}},
      {second + " accepted=1 result=typed deferrals=1 completions=1 shown=" + title + "|",
       {"Your name?"},
       {prevent}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(dialogs[i]);
    // Only the part up to the title is fixed. The dialog's other texts are searched for anywhere
    // in the line, so their order does not matter.
    EXPECT_TRUE(dialogs[i].starts_with(expected[i].start));
    for (const std::string& text : expected[i].shown) {
      EXPECT_NE(dialogs[i].find(text), std::string::npos) << text;
    }
    for (const std::string& text : expected[i].not_shown) {
      EXPECT_EQ(dialogs[i].find(text), std::string::npos) << text;
    }
  }
  EXPECT_NE(run.errors.find("refused a prompt dialog of a page whose dialogs the user stopped"),
            std::string::npos);
}

// A page whose renderer ends is reloaded; from the third end within ten seconds the window shows
// the shell's own page, whose button loads the page again, and the app runs on. A renderer that
// does not respond, or a frame's that ends, is reported and leaves the page as it is.
TEST_F(WebviewHost, APageThatEndsItsRendererNeverEndsTheApp) {
  struct Case {
    std::vector<std::string> steps;
    std::size_t reloads;
    bool stopped_page;
    std::string reported;
  };
  const std::string ended = "the web process of window \"main\" ended";
  for (const Case& c : {
           Case{{"crash 1", "close"}, 1, false, ended + "; reloading its page"},
           Case{{"crash 1", "crash 1", "crash 1", "close"},
                2,
                true,
                ended + "; it ended 3 times within 10 seconds"},
           Case{{"crash 2", "crash 2", "close"},
                0,
                false,
                "the page of the web view of window main is not responding"},
           Case{{"crash 3", "close"},
                0,
                false,
                "the process of a frame in the page of the web view of window main ended"},
       }) {
    const Outcome run = play(c.steps);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_EQ(run.lines_starting("reload").size(), c.reloads);
    EXPECT_NE(run.errors.find(c.reported), std::string::npos) << c.reported;
    const auto shown = run.lines_starting("show ");
    ASSERT_EQ(shown.size(), c.stopped_page ? 1U : 0U);
    if (c.stopped_page) {
      EXPECT_NE(shown[0].find("The page stopped working."), std::string::npos);
      EXPECT_NE(shown[0].find("location.replace(&quot;" + kDocument + "&quot;)"),
                std::string::npos);
    }
  }
  // Said once however often the runtime repeats it.
  const Outcome unresponsive = play({"crash 2", "crash 2", "close"});
  const std::string said = "is not responding";
  const auto first = unresponsive.errors.find(said);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(unresponsive.errors.find(said, first + 1), std::string::npos);
}

// The runtime's browser process exits and takes the web view with it: a new environment and web
// view are made, with the settings, handlers, filter and scripts of the first, and the page
// loads again and answers calls; from the third end within ten seconds the new web view shows
// the shell's stopped page for it. The app runs on either way.
TEST_F(WebviewHost, ABrowserProcessExitStartsTheWebViewAgain) {
  struct Case {
    std::vector<std::string> steps;
    std::size_t starts;  // environments, and web views, made in all
    bool stopped_page;
  };
  const std::string call = "message " + kDocument + " key 7 " + greet_call({{"name", "Lan"}});
  for (const Case& c : {
           Case{{"crash 0", call, "close"}, 2, false},
           Case{{"crash 0", "crash 0", "crash 0", "close"}, 4, true},
       }) {
    const Outcome run = play(c.steps);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_EQ(run.lines_starting("entry ").size(), c.starts);
    EXPECT_EQ(run.lines_starting("controller").size(), c.starts);
    EXPECT_EQ(run.lines_starting("started-again 1").size(), c.starts - 1);
    // Each web view was set up as the first one: the same scripts, filter and handlers.
    const std::vector<std::string> first = run.calls_before_steps();
    const auto count = [](const std::vector<std::string>& lines, std::string_view prefix) {
      return std::count_if(lines.begin(), lines.end(),
                           [prefix](const std::string& line) { return line.starts_with(prefix); });
    };
    const std::vector<std::string> again = run.calls_during("crash 0");
    EXPECT_TRUE(std::find(again.begin(), again.end(), "close") != again.end());
    for (const std::string_view prefix : {"script ", "filter ", "handler ", "setting "}) {
      EXPECT_GT(count(first, prefix), 0) << prefix;
      EXPECT_EQ(count(again, prefix), count(first, prefix)) << prefix;
    }
    const auto shown = run.lines_starting("show ");
    if (c.stopped_page) {
      EXPECT_EQ(run.lines_starting("navigate ").size(), c.starts - 1);
      ASSERT_EQ(shown.size(), 1U);
      EXPECT_NE(shown[0].find("The page stopped working."), std::string::npos);
      EXPECT_NE(shown[0].find("location.replace(&quot;" + kDocument + "&quot;)"),
                std::string::npos);
    } else {
      EXPECT_EQ(run.lines_starting("navigate " + kDocument).size(), c.starts);
      EXPECT_TRUE(shown.empty());
      EXPECT_NE(run.errors.find("the web process of window \"main\" ended with the WebView2 "
                                "browser process; reloading its page"),
                std::string::npos);
      // The page of the new web view loaded and its bridge answers.
      EXPECT_EQ(run.lines_starting("answer " + kDocument + " ").size(), 2U);
      EXPECT_EQ(std::count_if(run.log.begin(), run.log.end(),
                              [](const std::string& line) {
                                return line.starts_with("reply ") &&
                                       line.find("\"id\":7") != std::string::npos;
                              }),
                1);
    }
  }
}

// A renderer that does not respond is waited for; once the runtime has reported it for ten
// seconds the user is asked, once, in the shell's own dialog titled with the app's name,
// whether to reload the page or wait. "Wait" (or closing the dialog) waits, and asks again
// only after another stretch; "Reload" reloads; a page that posts a message responds again
// and starts afresh.
TEST_F(WebviewHost, AnUnresponsivePageIsAskedAboutOnceItHasBeenReportedForLong) {
  struct Case {
    std::vector<std::string> steps;
    std::size_t asked;
    std::size_t reloads;
  };
  const std::string pause = "pause 10500";  // past the patience of ten seconds
  const std::string call = "message " + kDocument + " key 7 " + greet_call({{"name", "Lan"}});
  for (const Case& c : {
           Case{{"crash 2", pause, "crash 2 Reload", "close"}, 1, 1},
           Case{{"crash 2", pause, "crash 2 Wait", "crash 2", pause, "crash 2 close", "close"},
                2,
                0},
           Case{{"crash 2", pause, call, "crash 2", "close"}, 0, 0},
       }) {
    const Outcome run = play(c.steps);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    const auto asked = run.lines_starting("asked ");
    ASSERT_EQ(asked.size(), c.asked);
    for (const std::string& texts : asked) {
      EXPECT_TRUE(texts.starts_with(ravo_context().package.name + "|")) << texts;
      for (const char* text : {"The page is not responding", "Reload", "Wait"}) {
        EXPECT_NE(texts.find(text), std::string::npos) << text;
      }
    }
    std::size_t questions = 0;
    for (std::size_t at = run.errors.find("asking the user whether to reload");
         at != std::string::npos;
         at = run.errors.find("asking the user whether to reload", at + 1)) {
      ++questions;
    }
    EXPECT_EQ(questions, c.asked);
    EXPECT_EQ(run.lines_starting("reload").size(), c.reloads);
  }
}

// The window's background colour is what the web view shows before its page paints: opaque
// (the runtime takes no partial transparency) or wholly transparent. A window without one keeps
// the runtime's white.
TEST_F(WebviewHost, TheWindowsBackgroundColourIsTheWebViews) {
  struct Case {
    const wchar_t* background;  // as the test app reads it: red, green, blue, alpha
    std::vector<std::string> put;
  };
  for (const Case& c : {
           Case{nullptr, {}},
           Case{L"32,64,96,255", {"255 32 64 96"}},
           Case{L"32,64,96,128", {"255 32 64 96"}},
           Case{L"32,64,96,0", {"0 32 64 96"}},
       }) {
    SetEnvironmentVariableW(L"DREMIN_TEST_BACKGROUND", c.background);
    const Outcome run = play({"close"}, SCRIPT_HOST_EXE);
    SetEnvironmentVariableW(L"DREMIN_TEST_BACKGROUND", nullptr);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_EQ(run.lines_starting("background "), c.put);
    // Put before the first navigation.
    if (!c.put.empty()) {
      EXPECT_LT(run.span_of("background ").first, run.span_of("navigate ").first);
    }
  }
}

// The texts of a task dialog titled `title` that another process shows, once it appears (within
// 60 s), after which it is closed; empty when none appeared.
std::string close_dialog_titled(const std::wstring& title) {
  const DWORD deadline = GetTickCount() + 60000;
  while (GetTickCount() < deadline) {
    // Its texts once it has made its controls: a dialog found while it is being made has none.
    std::string texts;
    HWND dialog = FindWindowW(L"#32770", title.c_str());
    if (dialog != nullptr) {
      EnumChildWindows(
          dialog,
          [](HWND control, LPARAM found) -> BOOL {
            wchar_t text[2048] = {};
            if (GetWindowTextW(control, text, 2048) > 0) {
              char utf8[8192] = {};
              WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
              *reinterpret_cast<std::string*>(found) += std::string{utf8} + "\n";
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&texts));
    }
    if (texts.find("cannot start") != std::string::npos) {
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      return texts;
    }
    Sleep(50);  // polling another process's windows: no event tells this one
  }
  return {};
}

// A runtime or web view that does not start at once is tried again, a little later each time;
// when the shell gives up (after four tries, or at once when the data folder is held by another
// runtime), the user reads why in the shell's own dialog before the app ends.
TEST_F(WebviewHost, TriesAgainToStartTheRuntimeThenSaysWhy) {
  struct Case {
    const wchar_t* environment_failures;
    const wchar_t* controller_failures;
    std::size_t entries;
    std::size_t controllers;
    std::string dialog;  // what the dialog says; none when the page is shown
  };
  const Case cases[] = {
      {L"80004005,80004005", L"", 3, 1, ""},
      {L"", L"80004005", 1, 2, ""},
      {L"80004005,80004005,80004005,80004005", L"", 4, 0,
       "the WebView2 Runtime did not start after 4 tries"},
      {L"8007139F", L"", 1, 0, "data folder is in use by another program"},
      {L"", L"80004005,80004005,80004005,80004005", 1, 4,
       "the WebView2 Runtime did not start after 4 tries"},
  };
  const std::wstring title = widen(ravo_context().package.name);
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"DREMIN_STANDIN_FAIL_ENVIRONMENT", c.environment_failures);
    SetEnvironmentVariableW(L"DREMIN_STANDIN_FAIL_CONTROLLER", c.controller_failures);
    std::string dialog;
    std::thread closer;
    if (!c.dialog.empty()) {
      closer = std::thread([&] { dialog = close_dialog_titled(title); });
    }
    const Outcome run = play({"close"});
    if (closer.joinable()) {
      closer.join();
    }
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.lines_starting("entry ").size(), c.entries);
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "controller"),
              static_cast<std::ptrdiff_t>(c.controllers));
    if (c.dialog.empty()) {
      EXPECT_EQ(run.exit_code, 0U);
      EXPECT_EQ(run.lines_starting("answer " + kDocument + " ").size(), 1U);
      EXPECT_NE(run.errors.find("trying again"), std::string::npos);
    } else {
      EXPECT_NE(run.exit_code, 0U);
      EXPECT_NE(dialog.find(c.dialog), std::string::npos) << dialog;
      EXPECT_NE(run.errors.find("cannot create the "), std::string::npos);
    }
  }
  SetEnvironmentVariableW(L"DREMIN_STANDIN_FAIL_ENVIRONMENT", nullptr);
  SetEnvironmentVariableW(L"DREMIN_STANDIN_FAIL_CONTROLLER", nullptr);
}

bool contains(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The web view follows its window: it takes the keyboard focus as the window starts active and
// whenever it is activated again, hears of every move, and is hidden while the window is
// minimised.
TEST_F(WebviewHost, FollowsTheWindow) {
  struct Case {
    std::string step;
    std::vector<std::string> called;      // among the host's calls during the step
    std::vector<std::string> not_called;  // never during the step
  };
  const std::vector<Case> cases = {
      {"deactivate", {}, {"focus 0"}},
      {"activate", {"focus 0"}, {}},
      {"move 40 30", {"parent-moved"}, {"visible 0"}},
      {"minimize", {"visible 0"}, {"visible 1"}},
      {"restore", {"visible 1"}, {"visible 0"}},
      {"move 60 50", {"parent-moved"}, {"visible 0", "visible 1"}},
  };
  std::vector<std::string> steps;
  for (const Case& c : cases) {
    steps.push_back(c.step);
  }
  steps.emplace_back("close");
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  // Shown active before its web view existed: the focus goes in as soon as it does.
  EXPECT_TRUE(contains(run.calls_before_steps(), "focus 0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const auto calls = run.calls_during(c.step);
    for (const std::string& call : c.called) {
      EXPECT_TRUE(contains(calls, call)) << call;
    }
    for (const std::string& call : c.not_called) {
      EXPECT_FALSE(contains(calls, call)) << call;
    }
  }
}

// The runtime's browser keys (reload, print, find, save) are off where the developer tools
// are (a release build); a runtime without the switch is used as it is.
TEST_F(WebviewHost, TurnsTheBrowserKeysOff) {
  struct Case {
    std::vector<std::string> steps;
    bool has_switch;
  };
  for (const Case& c :
       {Case{{"close"}, true}, Case{{"runtime without-settings3", "close"}, false}}) {
    const Outcome run = play(c.steps);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_TRUE(run.has("setting AreDevToolsEnabled 0"));
    EXPECT_EQ(run.has("setting AreBrowserAcceleratorKeysEnabled 0"), c.has_switch);
    EXPECT_FALSE(run.has("setting AreBrowserAcceleratorKeysEnabled 1"));
    EXPECT_EQ(run.lines_starting("navigate ").size(), 1U);
  }
}

// The page scripts are added all at once and the page loads once every one is in place. A
// completion that fails while the window is open ends the app with a report; those the runtime
// fails because the window closed are no failure.
TEST_F(WebviewHost, AddsThePageScriptsAtOnce) {
  const std::string failed = "cannot add the page scripts of window main";
  {
    const Outcome run = play({"close"});
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    const auto [first_added, last_added] = run.span_of("script ");
    const auto [first_completed, last_completed] = run.span_of("script-completed ");
    const auto [navigated, last_navigated] = run.span_of("navigate ");
    ASSERT_LT(last_completed, run.log.size());
    EXPECT_GE(run.lines_starting("script ").size(), 4U);
    EXPECT_EQ(run.lines_starting("script-completed ").size(), run.lines_starting("script ").size());
    EXPECT_LT(last_added, first_completed);  // none waited for another's completion
    EXPECT_GT(navigated, last_completed);    // nor the page for any of them
    EXPECT_EQ(navigated, last_navigated);
  }
  {
    const Outcome run = play({"runtime close-while-adding-scripts"});
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    EXPECT_GE(run.lines_starting("script-failed-on-close").size(), 4U);
    EXPECT_EQ(run.lines_starting("script-failed-on-close").size(),
              run.lines_starting("script ").size());
    EXPECT_TRUE(run.lines_starting("navigate ").empty());
    EXPECT_EQ(run.errors.find(failed), std::string::npos);
  }
  {
    const Outcome run = play({"runtime scripts-fail", "close"});
    SCOPED_TRACE(run.report());
    EXPECT_NE(run.exit_code, 0U);
    EXPECT_NE(run.errors.find(failed), std::string::npos);
    EXPECT_TRUE(run.lines_starting("navigate ").empty());
  }
}

// Per-monitor DPI aware: the window's client area is its configured size in logical pixels at
// the monitor's scale, and the window says that scale. Wine takes the scale from the prefix's
// LogPixels, set for the one run and put back after it.
TEST_F(WebviewHost, IsSizedAtTheMonitorsScale) {
  constexpr wchar_t kDesktop[] = L"Control Panel\\Desktop";
  struct Case {
    DWORD dpi;
    std::string client;
    std::string scale;
  };
  for (const Case& c : {Case{96, "800 600", "1"}, Case{144, "1200 900", "1.5"}}) {
    SCOPED_TRACE(c.dpi);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kDesktop, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0;
    DWORD size = sizeof before;
    const bool had = RegQueryValueExW(key, L"LogPixels", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.dpi),
                   sizeof c.dpi);
    const Outcome run = play(
        {"message " + kDocument + " key 1 " +
             dremin::bridge::encode_call("plugin:window|scale_factor", nlohmann::json::object()),
         "close"});
    if (had) {
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before),
                     sizeof before);
    } else {
      RegDeleteValueW(key, L"LogPixels");
    }
    RegCloseKey(key);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    // DPI_AWARENESS_PER_MONITOR_AWARE is 2. This Wine reports a process so without its asking,
    // so only the sizes and the scale tell the host's own part here.
    EXPECT_TRUE(run.has("dpi awareness=2 window=" + std::to_string(c.dpi) + " client " + c.client));
    const auto replies = run.lines_starting("reply ");
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(replies[0]),
              nlohmann::json::parse(R"({"id":1,"ok":true,"value":)" + c.scale + "}"));
  }
}

// The page's changes of its window reach the system: the caption's buttons, activation, the
// pointer passing through, and the client sizes the frame keeps to.
TEST_F(WebviewHost, ChangesTheWindowAsThePageAsks) {
  const auto call = [](int id, std::string_view command, const nlohmann::json& value) {
    return "message " + kDocument + " key " + std::to_string(id) + " " +
           nlohmann::json{{"cmd", "plugin:window|" + std::string{command}},
                          {"kind", "json"},
                          {"args", {{"value", value}}}}
               .dump();
  };
  const Outcome run =
      play({"window-probe", call(1, "set_maximizable", false), call(2, "set_minimizable", false),
            call(3, "set_focusable", false), call(4, "set_ignore_cursor_events", true),
            call(5, "set_min_size", {{"width", 300}, {"height", 200}}),
            call(6, "set_max_size", {{"width", 1000}, {"height", 700}}), "window-probe",
            call(7, "set_maximizable", true), call(8, "set_focusable", true),
            call(9, "set_ignore_cursor_events", false), call(10, "set_size_constraints", nullptr),
            "window-probe", "close"},
           SCRIPT_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  const auto replies = run.lines_starting("reply ");
  ASSERT_EQ(replies.size(), 10U);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(nlohmann::json::parse(replies[i]),
              (nlohmann::json{{"id", i + 1}, {"ok", true}, {"value", nullptr}}));
  }
  EXPECT_EQ(run.lines_starting("window-probe "),
            (std::vector<std::string>{
                "maximizebox=1 minimizebox=1 noactivate=0 transparent=0 min 0 0 max 0 0",
                "maximizebox=0 minimizebox=0 noactivate=1 transparent=1 min 300 200 max 1000 700",
                "maximizebox=1 minimizebox=0 noactivate=0 transparent=0 min 0 0 max 0 0"}));
}

}  // namespace

// What the host posted to one document, in order: "top" for the top-level document, the
// frame's number for a frame's; each text parsed.
std::vector<nlohmann::json> posted_to(const Outcome& run, const std::string& document) {
  std::vector<nlohmann::json> texts;
  const std::string prefix = document == "top" ? "reply " : "frame-reply " + document + " ";
  for (const std::string& text : run.lines_starting(prefix)) {
    texts.push_back(nlohmann::json::parse(text, nullptr, false));
  }
  return texts;
}

std::string call_of(std::string_view command, const nlohmann::json& args) {
  return dremin::bridge::encode_call(command, args);
}

// A frame's calls are heard on the frame's own channel, judged as the top-level document's
// are, and answered there; a frame that is gone is heard no more.
TEST_F(WebviewHost, AnswersTheCallsOfItsFrames) {
  const std::string framed = std::string{kOrigin} + "/frame.html";
  struct Call {
    std::string step;
    std::string document;                 // where the reply goes: "top" or the frame's number
    std::optional<nlohmann::json> reply;  // {"ok", "value"}; nothing: never answered
  };
  const std::vector<Call> calls = {
      {"frame-message 1 " + framed + " key 1 " + greet_call({{"name", "Lan"}}), "1",
       nlohmann::json{{"ok", true}, {"value", "Chào Lan! Lời chào này do phần C++ viết."}}},
      {"frame-message 1 " + framed + " nokey 2 " + greet_call({{"name", "Eve"}}), "1", {}},
      {"frame-message 2 https://evil.example/frame.html key 3 " + greet_call({{"name", "Eve"}}),
       "2",
       {}},
      {"frame-message 2 " + framed + " key 4 " +
           call_of("no_such_command", nlohmann::json::object()),
       "2", nlohmann::json{{"ok", false}, {"value", "Command no_such_command not found"}}},
      {"message " + kDocument + " key 5 " + greet_call({{"name", "Mai"}}), "top",
       nlohmann::json{{"ok", true}, {"value", "Chào Mai! Lời chào này do phần C++ viết."}}},
      {"frame-message 1 " + framed + " key 6 " + greet_call({{"name", "Lan"}}), "1", {}},
  };
  std::vector<std::string> steps = {"frame-created 1", "frame-created 2"};
  for (const Call& call : calls) {
    if (call.step.find(" key 6 ") != std::string::npos) {
      steps.emplace_back("frame-destroyed 1");
    }
    steps.push_back(call.step);
  }
  steps.emplace_back("close");

  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  // Each frame is heard from its creation until it goes.
  EXPECT_TRUE(run.has("frame-created 1 listeners=1 destroyed-listeners=1"));
  EXPECT_TRUE(run.has("frame-created 2 listeners=1 destroyed-listeners=1"));
  EXPECT_TRUE(run.has("frame-sent 1 6 listeners=0"));
  for (const std::string document : {"top", "1", "2"}) {
    SCOPED_TRACE(document);
    std::vector<nlohmann::json> expected;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].document == document && calls[i].reply) {
        nlohmann::json reply = *calls[i].reply;
        reply["id"] = i + 1;
        expected.push_back(reply);
      }
    }
    EXPECT_EQ(posted_to(run, document), expected);
  }
  EXPECT_NE(run.errors.find("dropped a command request: missing or wrong key"), std::string::npos);
  EXPECT_NE(run.errors.find("dropped a command request: a message from another origin "
                            "(https://evil.example)"),
            std::string::npos);
}

// Events reach each listening document on the channel its replies take, so that an event
// emitted after a reply comes after it; the runtime's script call carries none of them.
TEST_F(WebviewHost, SendsEventsWithTheReplies) {
  const std::string framed = std::string{kOrigin} + "/frame.html";
  const auto listen = [](int handler) {
    return call_of("plugin:event|listen", {{"event", "note"}, {"handler", handler}});
  };
  const auto emit = [](int n) {
    return call_of("plugin:event|emit", {{"event", "note"}, {"payload", {{"n", n}}}});
  };
  const Outcome run = play({
      "frame-created 1",
      "message " + kDocument + " key 1 " + listen(11),
      "frame-message 1 " + framed + " key 2 " + listen(21),
      "message " + kDocument + " key 3 " + emit(1),
      "await-post \"to\":\"f1\"",
      "message " + kDocument + " key 4 " + greet_call({{"name", "Lan"}}),
      "frame-destroyed 1",
      "message " + kDocument + " key 5 " + emit(2),
      "await-post {\"n\":2}",
      "close",
  });
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_TRUE(run.lines_starting("execute ").empty());
  EXPECT_TRUE(run.lines_starting("frame-execute ").empty());

  // What each document was sent, in order: replies by their id, events by their payload.
  const auto what_came = [](const std::vector<nlohmann::json>& texts, const std::string& token,
                            int handler) {
    std::vector<std::string> seen;
    for (const nlohmann::json& text : texts) {
      if (text.contains("id")) {
        seen.push_back("reply " + text["id"].dump() + " " + text["ok"].dump());
        continue;
      }
      EXPECT_EQ(text.value("to", ""), token) << text;
      const nlohmann::json& delivery = text["delivery"];
      EXPECT_EQ(delivery["event"], "note") << text;
      EXPECT_EQ(delivery["listeners"].size(), 2U) << text;
      EXPECT_EQ(delivery["listeners"][0], handler) << text;
      seen.push_back("event " + delivery["payload"].dump());
    }
    return seen;
  };
  const std::vector<std::string> top = what_came(posted_to(run, "top"), "aa", 11);
  // The core hands the emitting document's own event out before the emit's reply; the
  // channel keeps that order.
  const std::vector<std::string> expected_top = {"reply 1 true", "event {\"n\":1}", "reply 3 true",
                                                 "reply 4 true", "event {\"n\":2}", "reply 5 true"};
  EXPECT_EQ(top, expected_top);
  const std::vector<std::string> frame = what_came(posted_to(run, "1"), "f1", 21);
  const std::vector<std::string> expected_frame = {"reply 2 true", "event {\"n\":1}"};
  EXPECT_EQ(frame, expected_frame);
}

// A drag of files over the page is told to its listeners as the shell's drag events: where
// it comes in and moves, that it leaves, and, when dropped, the files' paths.
TEST_F(WebviewHost, TellsThePageOfDroppedFiles) {
  struct Told {
    std::string event;
    int handler;
  };
  const std::vector<Told> listened = {{"dremin://drag-enter", 1},
                                      {"dremin://drag-over", 2},
                                      {"dremin://drag-drop", 3},
                                      {"dremin://drag-leave", 4}};
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < listened.size(); ++i) {
    steps.push_back("message " + kDocument + " key " + std::to_string(i + 1) + " " +
                    call_of("plugin:event|listen",
                            {{"event", listened[i].event}, {"handler", listened[i].handler}}));
  }
  struct Drag {
    std::string step;
    int handler;                            // the listener told
    std::optional<nlohmann::json> payload;  // nothing: told nothing
  };
  const nlohmann::json paths = {"C:\\users\\standin\\notes.txt",
                                "C:\\users\\standin\\photo of us.png"};
  const std::vector<Drag> drags = {
      {"drag enter 10 20", 1, nlohmann::json{{"position", {{"x", 10}, {"y", 20}}}}},
      {"await-post drag-enter", 0, {}},
      {"drag over 15 25.5", 2, nlohmann::json{{"position", {{"x", 15}, {"y", 25.5}}}}},
      {"await-post drag-over", 0, {}},
      {"drag leave 0 0", 4, nlohmann::json(nullptr)},
      {"drag drop 1 2", 3, {}},  // no files: nothing is told
      {"drag drop 30 40 " + paths[0].get<std::string>() + "|" + paths[1].get<std::string>(), 3,
       nlohmann::json{{"paths", paths}, {"position", {{"x", 30}, {"y", 40}}}}},
      {"await-post photo of us", 0, {}},
  };
  for (const Drag& drag : drags) {
    steps.push_back(drag.step);
  }
  steps.emplace_back("close");

  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  std::vector<nlohmann::json> told;
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.contains("delivery")) {
      const nlohmann::json& delivery = text["delivery"];
      told.push_back({delivery["listeners"][0], delivery["payload"]});
    }
  }
  std::vector<nlohmann::json> expected;
  for (const Drag& drag : drags) {
    if (drag.payload) {
      expected.push_back({drag.handler, *drag.payload});
    }
  }
  EXPECT_EQ(told, expected);
  EXPECT_NE(run.errors.find("a drop of something other than local files"), std::string::npos);
}

// Native code's scripts run through the top-level document's forwarder, which posts back the
// awaited result or the error's text; a script whose page goes is answered all the same.
TEST_F(WebviewHost, RunsNativeScriptsThroughTheForwarder) {
  const auto run_call = [](int id, const std::string& body) {
    return "message " + kDocument + " key " + std::to_string(id) + " " +
           call_of("run", {{"body", body}, {"args", {{"n", id}}}});
  };
  struct Script {
    std::string body;
    std::string outcome_step;  // what the forwarder posts back for it
    nlohmann::json answer;     // what native code got
  };
  const std::vector<Script> scripts = {
      {"return args.n * 2;", "script-outcome 1 ok {\"doubled\":2}",
       nlohmann::json{{"value", {{"doubled", 2}}}}},
      {"throw new Error('boom');", "script-outcome 2 error boom",
       nlohmann::json{{"error", "boom"}}},
      {"return 'not JSON';", "script-outcome 3 ok not JSON",
       nlohmann::json{{"error", "the script's result is not JSON"}}},
      {"return await new Promise(() => {});", "navigation script " + kDocument,
       nlohmann::json{{"error", "the page was left before the script finished"}}},
  };
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const int id = static_cast<int>(i + 1);
    steps.push_back(run_call(id, scripts[i].body));
    steps.push_back("await-post \"run\":" + std::to_string(id));
    steps.push_back(scripts[i].outcome_step);
    steps.push_back("await-post \"id\":" + std::to_string(id));
  }
  steps.emplace_back("close");

  const Outcome run = play(steps, SCRIPT_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_TRUE(run.lines_starting("execute ").empty());
  std::vector<nlohmann::json> bodies;
  std::vector<nlohmann::json> answers;
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.contains("run")) {
      // The body as the core wrapped it, with the arguments as JSON text.
      EXPECT_EQ(text["run"], bodies.size() + 1) << text;
      const nlohmann::json expected_args = {{"n", bodies.size() + 1}};
      EXPECT_EQ(nlohmann::json::parse(text.value("args", "")), expected_args) << text;
      bodies.push_back(text["body"]);
    } else if (text.contains("id")) {
      answers.push_back(text["value"]);
    }
  }
  ASSERT_EQ(bodies.size(), scripts.size());
  ASSERT_EQ(answers.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(scripts[i].body);
    EXPECT_NE(bodies[i].get<std::string>().find(scripts[i].body), std::string::npos);
    EXPECT_EQ(answers[i], scripts[i].answer);
  }
}

// A known folder of this user as the shell names it, in UTF-8.
std::string known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
    folder = narrow(path);
  }
  CoTaskMemFree(path);
  return folder;
}

// The path commands answer with this system's folders and rules: each user folder as the
// shell names it, the application's own under its identifier (configuration and data roaming,
// the rest local), and paths written with "\"; the global interface offers "\" and ";".
TEST_F(WebviewHost, ResolvesTheFoldersOfWindows) {
  const std::string id = ravo_context().config.identifier;
  const std::string roaming = known_folder(FOLDERID_RoamingAppData);
  const std::string local = known_folder(FOLDERID_LocalAppData);
  wchar_t temp[MAX_PATH + 1];
  std::wstring temp_folder(temp, GetTempPathW(MAX_PATH + 1, temp));
  temp_folder.pop_back();  // written with a final "\"
  const std::wstring program = host_path(RAVO_EXE);
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"audio", known_folder(FOLDERID_Music)},
      {"cache", local},
      {"config", roaming},
      {"data", roaming},
      {"localData", local},
      {"document", known_folder(FOLDERID_Documents)},
      {"download", known_folder(FOLDERID_Downloads)},
      {"picture", known_folder(FOLDERID_Pictures)},
      {"public", known_folder(FOLDERID_Public)},
      {"video", known_folder(FOLDERID_Videos)},
      {"desktop", known_folder(FOLDERID_Desktop)},
      {"template", known_folder(FOLDERID_Templates)},
      {"resource", narrow(program.substr(0, program.rfind(L'\\')))},
      {"temp", narrow(temp_folder)},
      {"home", known_folder(FOLDERID_Profile)},
      {"font", known_folder(FOLDERID_Fonts)},
      {"appConfig", roaming + "\\" + id},
      {"appData", roaming + "\\" + id},
      {"appLocalData", local + "\\" + id},
      {"appCache", local + "\\" + id},
      {"appLog", local + "\\" + id + "\\logs"},
  };
  const std::string refused =
      "invalid args `path` for command `resolve_directory`: must be relative and stay inside "
      "the folder";
  struct Query {
    std::string command;
    nlohmann::json args;
    nlohmann::json reply;  // {"ok", "value"}
  };
  std::vector<Query> queries;
  for (const auto& [name, folder] : folders) {
    ASSERT_FALSE(folder.empty()) << name << ": this Wine prefix has no such folder";
    queries.push_back({"plugin:path|resolve_directory",
                       {{"directory", name}, {"path", nullptr}},
                       {{"ok", true}, {"value", folder}}});
  }
  for (const std::string name : {"runtime", "executable"}) {
    queries.push_back({"plugin:path|resolve_directory",
                       {{"directory", name}, {"path", nullptr}},
                       {{"ok", false},
                        {"value",
                         "invalid args `directory` for command `resolve_directory`: this "
                         "system has no " +
                             name + " folder"}}});
  }
  const std::vector<Query> paths = {
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}, {"path", "notes/today.txt"}},
       {{"ok", true}, {"value", roaming + "\\" + id + "\\notes\\today.txt"}}},
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}, {"path", "..\\other"}},
       {{"ok", false}, {"value", refused}}},
      {"plugin:path|resolve_directory",
       {{"directory", "appData"}, {"path", "C:\\Windows"}},
       {{"ok", false}, {"value", refused}}},
      {"plugin:path|join",
       {{"paths", {"C:\\Users", "lan/notes", "..\\x.txt"}}},
       {{"ok", true}, {"value", "C:\\Users\\lan\\x.txt"}}},
      {"plugin:path|is_absolute", {{"path", "C:x"}}, {{"ok", true}, {"value", false}}},
      {"plugin:path|is_absolute", {{"path", "\\\\server\\share"}}, {{"ok", true}, {"value", true}}},
  };
  queries.insert(queries.end(), paths.begin(), paths.end());
  std::vector<std::string> steps;
  std::vector<nlohmann::json> expected;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    steps.push_back("message " + kDocument + " key " + std::to_string(i + 1) + " " +
                    call_of(queries[i].command, queries[i].args));
    nlohmann::json reply = queries[i].reply;
    reply["id"] = i + 1;
    expected.push_back(reply);
  }
  steps.emplace_back("close");

  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  std::vector<nlohmann::json> replies;
  for (const std::string& text : run.lines_starting("reply ")) {
    replies.push_back(nlohmann::json::parse(text, nullptr, false));
  }
  ASSERT_EQ(replies.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(replies[i], expected[i]) << queries[i].args;
  }
  const std::string separators = R"({"delimiter":";","sep":"\\"})";
  const auto scripts = run.lines_starting("script ");
  EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                          [&](const std::string& line) {
                            return line.find(separators) != std::string::npos;
                          }),
            1);
}

// A TCP socket of this process on 127.0.0.1, listening or only bound (so that a connection to
// its port is refused).
class LoopbackServer {
 public:
  explicit LoopbackServer(bool listening) {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ready_ = started_ && socket_ != INVALID_SOCKET &&
             bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             (!listening || listen(socket_, 8) == 0) &&
             getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    port_ = ntohs(address.sin_port);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether a connection is waiting to be taken (listening only). Asked once the app has
  // ended, it tells whether the app ever connected.
  [[nodiscard]] bool connected() const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval now{0, 0};
    return select(0, &readable, nullptr, nullptr, &now) == 1;
  }

 private:
  bool started_ = false;
  bool ready_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// An environment variable of this process, and so of the apps it starts, for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableW(name_, widen(value).c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

// A development build asked for a development server at run time shows its pages once the
// server takes a connection: it opens at the server's address, navigates within its origin, and
// gives its documents the bridge and the page scripts; a document of another origin gets none.
// When the server does not answer, the pages come from the bundle; a release build never
// contacts the server at all.
TEST_F(WebviewHost, ShowsTheDevelopmentServersPages) {
  struct Case {
    std::string name;
    std::string_view program;
    bool listening;
    bool shows_server;  // else the bundle's pages
    bool probed;        // whether the app connected to the server (seen where it listens)
  };
  const std::vector<Case> cases = {
      {"development build, server answers", SCRIPT_HOST_EXE, true, true, true},
      {"development build, nothing listens", SCRIPT_HOST_EXE, false, false, false},
      {"release build", RAVO_EXE, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoopbackServer server(c.listening);
    ASSERT_TRUE(server.ready());
    const ScopedVariable dev_url(L"DREMIN_DEV_URL", server.origin() + "/");
    const std::string dev_document = server.origin() + "/index.html";
    const std::string stranger = "http://127.0.0.1:1/index.html";  // same host, another port
    std::vector<std::string> steps;
    if (c.shows_server) {
      steps = {
          "message " + dev_document + " key 1 " +
              call_of("run", {{"body", "return args.n;"}, {"args", {{"n", 1}}}}),
          "await-post \"run\":1",
          "script-outcome 1 ok 7",
          "await-post \"id\":1",
          "message " + stranger + " key 2 " +
              call_of("run", {{"body", "return 2;"}, {"args", nlohmann::json::object()}}),
          "navigation user " + server.origin() + "/other.html",
      };
    }
    steps.emplace_back("close");
    const Outcome run = play(steps, c.program);
    SCOPED_TRACE(run.report());
    EXPECT_EQ(run.exit_code, 0U);
    if (c.listening) {
      EXPECT_EQ(server.connected(), c.probed);
    }
    const std::string start = c.shows_server ? dev_document : kDocument;
    EXPECT_EQ(run.lines_starting("navigate "), std::vector<std::string>{start});
    // Allowed, the first navigation goes on to load the server's page.
    EXPECT_TRUE(run.has((c.shows_server ? "unfiltered " : "released ") + start +
                        (c.shows_server ? "" : " completions=1")));
    std::string guard =
        R"(if (location.origin === "http://dremin.localhost" && self.origin === "http://dremin.localhost")";
    if (c.shows_server) {
      guard += " || location.origin === \"" + server.origin() + "\" && self.origin === \"" +
               server.origin() + "\"";
    }
    guard += ") { | ";
    const auto scripts = run.lines_starting("script ");
    ASSERT_FALSE(scripts.empty());
    for (const auto& line : scripts) {
      EXPECT_TRUE(line.starts_with(guard)) << line;
    }
    if (!c.shows_server) {
      continue;
    }
    // The server's document called and was answered; the other origin's call was dropped.
    const auto replies = posted_to(run, "top");
    ASSERT_EQ(replies.size(), 2U);  // the script handed to the page, then the call's answer
    EXPECT_EQ(replies[0].value("run", 0), 1) << replies[0];
    EXPECT_EQ(replies[1].value("id", 0), 1) << replies[1];
    EXPECT_EQ(replies[1].value("ok", false), true) << replies[1];
    EXPECT_EQ(replies[1]["value"], (nlohmann::json{{"value", 7}})) << replies[1];
    EXPECT_NE(run.errors.find("dropped a command request: a message from another origin "
                              "(http://127.0.0.1:1)"),
              std::string::npos);
    EXPECT_TRUE(run.has("navigation " + server.origin() + "/other.html cancel=0"));
  }
}

// A menu the page makes becomes the window's menu bar, its items with their texts, check marks
// and accelerators' labels; an item chosen from the bar is told to the page's listeners of
// "dremin://menu" with the item's id, and a check item flips as it is chosen.
TEST_F(WebviewHost, GivesTheWindowThePagesMenuAndTellsThePageOfTheChosenItem) {
  const auto make = [](int id, const std::string& kind, const nlohmann::json& options) {
    return "message " + kDocument + " key " + std::to_string(id) + " " +
           call_of("plugin:menu|new", {{"kind", kind}, {"options", options}});
  };
  // The resource ids are 1, 2, 3, ... in the order the items are made.
  const std::vector<std::string> steps = {
      "message " + kDocument + " key 1 " +
          call_of("plugin:event|listen", {{"event", "dremin://menu"}, {"handler", 7}}),
      make(2, "MenuItem", {{"id", "open"}, {"text", "Open & go"}, {"accelerator", "Ctrl+O"}}),
      make(3, "Predefined", {{"item", "separator"}}),
      make(4, "Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}),
      make(5, "MenuItem", {{"id", "off"}, {"text", "Off"}, {"enabled", false}}),
      make(6, "Submenu", {{"text", "File"}, {"items", {1, 2, 3, 4}}}),
      make(7, "Menu", {{"items", {5}}}),
      "message " + kDocument + " key 8 " + call_of("plugin:menu|set_as_window_menu", {{"rid", 6}}),
      "window-menu",
      "menu-command 0 0",
      "await-post \"payload\":\"open\"",
      "menu-command 0 2",
      "await-post \"payload\":\"wrap\"",
      "message " + kDocument + " key 9 " + call_of("plugin:menu|is_checked", {{"rid", 3}}),
      "await-post \"id\":9",
      "close",
  };
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(run.lines_starting("window-menu "),
            std::vector<std::string>{"File{Open && go\tCtrl+O|-|Wrap[x]|Off(off)}"});
  std::vector<nlohmann::json> told;
  nlohmann::json checked;
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.contains("delivery")) {
      told.push_back({text["delivery"]["listeners"][0], text["delivery"]["payload"]});
    } else if (text.value("id", 0) == 9) {
      checked = text;
    }
  }
  EXPECT_EQ(told, (std::vector<nlohmann::json>{{7, "open"}, {7, "wrap"}}));
  EXPECT_EQ(checked, (nlohmann::json{{"id", 9}, {"ok", true}, {"value", false}}));
}

// What the page's listeners of "dremin://menu" were told, in order: {listener, item id}.
std::vector<nlohmann::json> menu_events(const Outcome& run) {
  std::vector<nlohmann::json> told;
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.contains("delivery")) {
      told.push_back({text["delivery"]["listeners"][0], text["delivery"]["payload"]});
    }
  }
  return told;
}

// The reply to the call `id` that the host posted to the top-level document; null if none.
nlohmann::json reply_to(const Outcome& run, int id) {
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.value("id", 0) == id) {
      return text;
    }
  }
  return nullptr;
}

std::string menu_call(int id, const std::string& command, const nlohmann::json& args) {
  return "message " + kDocument + " key " + std::to_string(id) + " " +
         call_of("plugin:menu|" + command, args);
}

// A key of the window's menu bar activates its item, whether it is pressed in the web view
// (which is then told the key is handled) or in the window itself; keys without the item's
// modifiers, and a grayed item's, do nothing and go on to the page.
TEST_F(WebviewHost, GivesTheKeysOfTheMenuBarToItsItems) {
  const auto make = [](int id, const std::string& kind, const nlohmann::json& options) {
    return menu_call(id, "new", {{"kind", kind}, {"options", options}});
  };
  // The resource ids are 1, 2, 3, ... in the order the items are made.
  const std::vector<std::string> steps = {
      "message " + kDocument + " key 1 " +
          call_of("plugin:event|listen", {{"event", "dremin://menu"}, {"handler", 7}}),
      make(2, "MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}}),
      make(3, "Check", {{"id", "wrap"}, {"text", "Wrap"}, {"accelerator", "Ctrl+Shift+W"}}),
      make(4, "MenuItem",
           {{"id", "off"}, {"text", "Off"}, {"enabled", false}, {"accelerator", "Ctrl+K"}}),
      make(5, "MenuItem", {{"id", "help"}, {"text", "Help"}, {"accelerator", "F1"}}),
      make(6, "Submenu", {{"text", "File"}, {"items", {1, 2, 3, 4}}}),
      make(7, "Menu", {{"items", {5}}}),
      menu_call(8, "set_as_window_menu", {{"rid", 6}}),
      "window-menu",
      "accelerator-key ctrl O",
      "await-post \"payload\":\"open\"",
      "accelerator-key none O",
      "accelerator-key ctrl+shift O",
      "accelerator-key ctrl K",
      "accelerator-key ctrl+shift W",
      "await-post \"payload\":\"wrap\"",
      "accelerator-key none 112",  // F1
      "await-post \"payload\":\"help\"",
      "window-key ctrl O",
      "hold-until \"payload\":\"open\"",
      "close",
  };
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_TRUE(run.has("handler AcceleratorKeyPressed"));
  EXPECT_EQ(run.lines_starting("accelerator-key "),
            (std::vector<std::string>{"O handled=1", "O handled=0", "O handled=0", "K handled=0",
                                      "W handled=1", "112 handled=1"}));
  EXPECT_EQ(run.lines_starting("held "), std::vector<std::string>{"found=1"});
  EXPECT_EQ(menu_events(run),
            (std::vector<nlohmann::json>{{7, "open"}, {7, "wrap"}, {7, "help"}, {7, "open"}}));
}

// An item given an icon shows it as a bitmap beside its text, in the bar and in its submenus.
TEST_F(WebviewHost, DrawsTheIconsOfMenuItems) {
  nlohmann::json pixels = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) {
    for (const int channel : {200, 40, 10, 255}) {
      pixels.push_back(channel);
    }
  }
  const std::vector<std::string> steps = {
      "message " + kDocument + " key 1 " +
          call_of("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 2}}),
      menu_call(2, "new", {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Open"}}}}),
      menu_call(3, "new",
                {{"kind", "MenuItem"}, {"options", {{"id", "plain"}, {"text", "Plain"}}}}),
      menu_call(4, "new", {{"kind", "Submenu"}, {"options", {{"text", "Recent"}}}}),
      menu_call(5, "new",
                {{"kind", "Submenu"}, {"options", {{"text", "File"}, {"items", {2, 3, 4}}}}}),
      menu_call(6, "new", {{"kind", "Menu"}, {"options", {{"items", {5}}}}}),
      menu_call(7, "set_icon", {{"rid", 2}, {"icon", 1}}),
      menu_call(8, "set_icon", {{"rid", 4}, {"icon", 1}}),
      menu_call(9, "set_as_window_menu", {{"rid", 6}}),
      "await-post \"id\":9",
      "window-menu",
      "close",
  };
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(reply_to(run, 8), (nlohmann::json{{"id", 8}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(run.lines_starting("window-menu "),
            std::vector<std::string>{"File{<img>Open|Plain|<img>Recent{}}"});
}

// A popup menu is the system's (a window of class #32768), which another process finds and
// whose item it chooses with the keys; the page is told of the item.
TEST_F(WebviewHost, PopsUpAMenuWhoseChosenItemThePageIsToldOf) {
  SetEnvironmentVariableW(L"DREMIN_STANDIN_PROBE", host_path(DIALOG_PROBE).c_str());
  const std::vector<std::string> steps = {
      "message " + kDocument + " key 1 " +
          call_of("plugin:event|listen", {{"event", "dremin://menu"}, {"handler", 7}}),
      menu_call(2, "new",
                {{"kind", "MenuItem"}, {"options", {{"id", "first"}, {"text", "First"}}}}),
      menu_call(3, "new",
                {{"kind", "MenuItem"}, {"options", {{"id", "second"}, {"text", "Second"}}}}),
      menu_call(4, "new", {{"kind", "Menu"}, {"options", {{"items", {1, 2}}}}}),
      "probe-start popup 2",
      menu_call(5, "popup", {{"rid", 3}, {"at", {{"x", 20}, {"y", 30}}}}),
      "hold-until \"payload\":\"second\"",
      "probe-wait",
      "await-post \"id\":5",
      "close",
  };
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(run.lines_starting("probe "), std::vector<std::string>{"exit=0 popup"});
  EXPECT_EQ(run.lines_starting("held "), std::vector<std::string>{"found=1"});
  EXPECT_EQ(menu_events(run), (std::vector<nlohmann::json>{{7, "second"}}));
  EXPECT_EQ(reply_to(run, 5), (nlohmann::json{{"id", 5}, {"ok", true}, {"value", nullptr}}));
}

std::string desktop_call(int id, const std::string& command, const nlohmann::json& args) {
  return "message " + kDocument + " key " + std::to_string(id) + " " + call_of(command, args);
}

// The steps that ask for each dialog of `cases` in turn (the call of id i + 1, its command and
// arguments, titled by args["title"]) and have the probe answer it with the case's `answer`;
// then the app is closed. The steps are held, not pumped, while a dialog is open: its own loop
// runs until it is answered.
template <typename Case>
std::vector<std::string> answered_dialog_steps(const std::vector<Case>& cases,
                                               std::string Case::*answer) {
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    steps.push_back("probe-start answer \"" + cases[i].args["title"].template get<std::string>() +
                    "\" " + cases[i].*answer);
    steps.push_back(desktop_call(id, "plugin:dialog|" + cases[i].command, cases[i].args));
    steps.push_back("hold-until \"id\":" + std::to_string(id));
    steps.emplace_back("probe-wait");
  }
  steps.emplace_back("close");
  return steps;
}

// The clipboard the page writes is the system's: another process reads its text and its image
// (as 32-bit pixels), and the page reads back what it wrote.
TEST_F(WebviewHost, SharesTheClipboardWithOtherPrograms) {
  SetEnvironmentVariableW(L"DREMIN_STANDIN_PROBE", host_path(DIALOG_PROBE).c_str());
  const std::string text = "Chào clipboard ✓ \"quoted\"";
  const nlohmann::json pixels = {255, 0, 0, 255, 0, 255, 0, 128};
  const std::vector<std::string> steps = {
      desktop_call(1, "plugin:clipboard|write_text", {{"text", text}}),
      "await-post \"id\":1",
      "probe-start clipboard",
      "probe-wait",
      desktop_call(2, "plugin:clipboard|read_text", nlohmann::json::object()),
      "await-post \"id\":2",
      desktop_call(3, "plugin:clipboard|write_image",
                   {{"rgba", pixels}, {"width", 2}, {"height", 1}}),
      "await-post \"id\":3",
      "probe-start clipboard",
      "probe-wait",
      desktop_call(4, "plugin:clipboard|read_image", nlohmann::json::object()),
      "await-post \"id\":4",
      desktop_call(5, "plugin:image|size", {{"rid", 1}}),
      desktop_call(6, "plugin:image|rgba", {{"rid", 1}}),
      "await-post \"id\":6",
      "close",
  };
  const Outcome run = play(steps, DESKTOP_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(
      run.lines_starting("probe "),
      (std::vector<std::string>{"exit=0 text " + text, "exit=0 image 2x1 ff0000ff,00ff0080"}));
  EXPECT_EQ(reply_to(run, 1), (nlohmann::json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply_to(run, 2), (nlohmann::json{{"id", 2}, {"ok", true}, {"value", text}}));
  EXPECT_EQ(reply_to(run, 3), (nlohmann::json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply_to(run, 4), (nlohmann::json{{"id", 4}, {"ok", true}, {"value", 1}}));
  EXPECT_EQ(reply_to(run, 5),
            (nlohmann::json{{"id", 5}, {"ok", true}, {"value", {{"width", 2}, {"height", 1}}}}));
  EXPECT_EQ(reply_to(run, 6), (nlohmann::json{{"id", 6}, {"ok", true}, {"value", pixels}}));
}

// What the host posted to the top-level document in the window `number` (counted from 1, in
// the order their web views were made), each text parsed.
std::vector<nlohmann::json> replies_in(const Outcome& run, int number) {
  std::vector<nlohmann::json> replies;
  const std::string prefix =
      number == 1 ? "reply " : "window " + std::to_string(number) + " reply ";
  for (const std::string& text : run.lines_starting(prefix)) {
    replies.push_back(nlohmann::json::parse(text));
  }
  return replies;
}

// A page opens a second top-level window while the app runs: its web view comes from the
// environment the first one's came from, its bridge names its own label, and its page calls
// as that window, with that window's permissions. A label in use is refused. The second window
// closing itself leaves the first, which answers on; closing the first, the last, ends the app.
TEST_F(WebviewHost, OpensAWindowWhileTheAppRuns) {
  const std::string second = std::string{kOrigin} + "/second.html";
  const auto call = [](const std::string& source, int id, const std::string& command,
                       const nlohmann::json& args) {
    return "message " + source + " key " + std::to_string(id) + " " + call_of(command, args);
  };
  const nlohmann::json options = {{"label", "second"},
                                  {"title", "Second"},
                                  {"url", "second.html"},
                                  {"width", 320},
                                  {"height", 240}};
  const std::vector<std::string> steps = {
      call(kDocument, 1, "plugin:window|create", {{"options", options}}),
      call(kDocument, 2, "plugin:window|create",
           {{"options", {{"label", "second"}, {"url", "second.html"}}}}),
      "await-webview 2",
      "await-windows 2",
      call(second, 11, "whoami", nlohmann::json::object()),
      call(second, 12, "plugin:window|title", nlohmann::json::object()),
      call(second, 13, "plugin:window|create", {{"options", {{"label", "fourth"}}}}),
      "await-post \"id\":13",
      call(second, 14, "plugin:window|close", nlohmann::json::object()),
      "to-webview 1",
      "await-windows 1",
      call(kDocument, 3, "whoami", nlohmann::json::object()),
      call(kDocument, 4, "plugin:window|get_all_windows", nlohmann::json::object()),
      "await-post \"id\":4",
      "close",
  };
  const Outcome run = play(steps, WINDOWS_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);

  // One environment; a controller for each window, the second's asked for while the loop ran.
  EXPECT_EQ(run.lines_starting("entry ").size(), 1U);
  EXPECT_EQ(run.lines_starting("controller").size(), 2U);
  EXPECT_TRUE(run.has("webview 2 loaded=1"));
  EXPECT_EQ(run.lines_starting("navigate "), (std::vector<std::string>{kDocument, second}));
  EXPECT_EQ(run.lines_starting("labels "),
            (std::vector<std::string>{R"(1 {"webview":"main","window":"main"})",
                                      R"(2 {"webview":"second","window":"second"})"}));
  EXPECT_EQ(run.lines_starting("top-windows "),
            (std::vector<std::string>{"Second|windows main", "windows main"}));

  const auto reply = [](int id, bool ok, const nlohmann::json& value) {
    return nlohmann::json{{"id", id}, {"ok", ok}, {"value", value}};
  };
  EXPECT_EQ(replies_in(run, 1), (std::vector<nlohmann::json>{
                                    reply(1, true, nullptr),
                                    reply(2, false, R"(a window labelled "second" already exists)"),
                                    reply(3, true, "main"), reply(4, true, {"main"})}));
  // The reply to the window's own closing may or may not reach it before its web view goes.
  auto second_replies = replies_in(run, 2);
  second_replies.resize(std::min<std::size_t>(second_replies.size(), 3));
  EXPECT_EQ(second_replies,
            (std::vector<nlohmann::json>{
                reply(11, true, "second"), reply(12, true, "Second"),
                reply(13, false, "Command plugin:window|create not allowed by ACL")}));
  // The window-closed hook heard of each window, the second one first.
  EXPECT_NE(run.errors.find("closed second main; exit 0"), std::string::npos);
}

// Native code that runs a script in a window it has just opened is told that the window's web
// view has not started yet: the runtime makes it on a later turn of the loop. The window gets
// its web view all the same, and the app ends once both windows are closed.
TEST_F(WebviewHost, AScriptForAWindowWhoseWebViewHasNotStartedIsRefused) {
  const std::vector<std::string> steps = {
      "message " + kDocument + " key 1 " +
          call_of("open", {{"label", "second"}, {"body", "return 1;"}}),
      "await-post \"id\":1",
      "await-webview 2",
      "close",
      "to-webview 1",
      "close",
  };
  const Outcome run = play(steps, SCRIPT_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(replies_in(run, 1),
            (std::vector<nlohmann::json>{
                {{"id", 1},
                 {"ok", true},
                 {"value", {{"error", "the web view of window second has not started yet"}}}}}));
  EXPECT_TRUE(run.has("webview 2 loaded=1"));
  EXPECT_EQ(run.lines_starting("labels "),
            (std::vector<std::string>{R"(1 {"webview":"main","window":"main"})",
                                      R"(2 {"webview":"second","window":"second"})"}));
}

// A message, a question and a confirmation are the system's dialogs, titled as asked, which
// another process answers by their buttons; the page learns which was pressed.
TEST_F(WebviewHost, AsksWithTheSystemsDialogs) {
  SetEnvironmentVariableW(L"DREMIN_STANDIN_PROBE", host_path(DIALOG_PROBE).c_str());
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string button;
    nlohmann::json answer;
  };
  const std::vector<Case> cases = {
      {"confirm", {{"message", "Keep going?"}, {"title", "Dremin confirm"}}, "OK", true},
      {"confirm",
       {{"message", "Really?"}, {"title", "Dremin confirm"}, {"cancelLabel", "Stop"}},
       "Stop",
       false},
      {"ask", {{"message", "Save it?"}, {"title", "Dremin ask"}, {"kind", "warning"}}, "No", false},
      {"message", {{"message", "All done"}, {"title", "Dremin message"}}, "OK", nullptr},
  };
  const std::vector<std::string> steps = answered_dialog_steps(cases, &Case::button);
  const Outcome run = play(steps, DESKTOP_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  const auto probes = run.lines_starting("probe ");
  ASSERT_EQ(probes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args.dump());
    const int id = static_cast<int>(i) + 1;
    EXPECT_TRUE(probes[i].starts_with("exit=0 ")) << probes[i];
    EXPECT_NE(probes[i].find(cases[i].args["message"].get<std::string>()), std::string::npos)
        << probes[i];
    EXPECT_NE(probes[i].find(cases[i].button), std::string::npos) << probes[i];
    EXPECT_EQ(reply_to(run, id),
              (nlohmann::json{{"id", id}, {"ok", true}, {"value", cases[i].answer}}));
  }
}

// A notification is a balloon of a hidden icon of the notification area: the icon is added for
// the first and changed for each. (Wine's notification area takes both, and shows neither: its
// tray window is not on screen.)
TEST_F(WebviewHost, SendsNotifications) {
  const std::vector<std::string> steps = {
      desktop_call(1, "plugin:notification|notify",
                   {{"title", "Dremin says"}, {"body", "hello ✓"}}),
      "await-post \"id\":1",
      desktop_call(2, "plugin:notification|notify", {{"title", "Again"}}),
      "await-post \"id\":2",
      "close",
  };
  const Outcome run = play(steps, DESKTOP_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(reply_to(run, 1), (nlohmann::json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(reply_to(run, 2), (nlohmann::json{{"id", 2}, {"ok", true}, {"value", nullptr}}));
}

// The file dialogs are the shell's common item dialogs, titled as asked: another process types
// the file's path into the dialog's entry and presses its button, and the page gets the path; a
// cancelled dialog answers null.
TEST_F(WebviewHost, ChoosesFilesWithTheShellsDialogs) {
  SetEnvironmentVariableW(L"DREMIN_STANDIN_PROBE", host_path(DIALOG_PROBE).c_str());
  const std::string folder = narrow(work_);
  const std::string existing = folder + "\\chosen.txt";
  {
    std::ofstream file(std::filesystem::path(widen(existing)), std::ios::binary);
    file << "chosen";
  }
  const std::string saved = folder + "\\notes.txt";
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string answer;  // the probe's arguments after the title
    nlohmann::json chosen;
  };
  const std::vector<Case> cases = {
      {"open", {{"title", "Dremin open"}}, "Open \"" + existing + "\"", existing},
      {"save",
       {{"title", "Dremin save"}, {"defaultPath", folder + "\\draft.txt"}},
       "Save \"" + saved + "\"",
       saved},
      {"open", {{"title", "Dremin cancelled"}}, "Cancel", nullptr},
  };
  const std::vector<std::string> steps = answered_dialog_steps(cases, &Case::answer);
  const Outcome run = play(steps, DESKTOP_HOST_EXE);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  const auto probes = run.lines_starting("probe ");
  ASSERT_EQ(probes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args.dump());
    const int id = static_cast<int>(i) + 1;
    EXPECT_TRUE(probes[i].starts_with("exit=0 ")) << probes[i];
    EXPECT_EQ(reply_to(run, id),
              (nlohmann::json{{"id", id}, {"ok", true}, {"value", cases[i].chosen}}));
  }
}

TEST_F(WebviewHost, PutsThePagesIconInTheNotificationAreaAndTellsThePageOfItsClicks) {
  const auto call = [](int id, const std::string& command, const nlohmann::json& args) {
    return "message " + kDocument + " key " + std::to_string(id) + " " + call_of(command, args);
  };
  // The resource ids are 1, 2, 3, ... in the order they are made; the icons' ids likewise.
  const std::vector<std::string> steps = {
      call(1, "plugin:event|listen", {{"event", "dremin://tray"}, {"handler", 7}}),
      call(2, "plugin:image|new",
           {{"rgba", std::vector<int>(2 * 2 * 4, 200)}, {"width", 2}, {"height", 2}}),
      call(3, "plugin:menu|new",
           {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Open"}}}}),
      call(4, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {2}}}}}),
      call(5, "plugin:tray|new",
           {{"options",
             {{"id", "ravo"},
              {"icon", 1},
              {"menu", 3},
              {"tooltip", "Ravo ✓"},
              {"showMenuOnLeftClick", false}}}}),
      "await-post \"id\":5",
      "tray-probe 1",
      "tray-click 1 left 30 40",
      "await-post \"type\":\"Click\"",
      "tray-click 1 double 31 41",
      "await-post \"type\":\"DoubleClick\"",
      // A right click opens the menu, as asked; its item is told as a menu's item is.
      call(8, "plugin:event|listen", {{"event", "dremin://menu"}, {"handler", 8}}),
      "await-post \"id\":8",
      "tray-click 1 right 32 42",
      "tray-menu 0",
      "await-post \"payload\":\"open\"",
      call(6, "plugin:tray|set_tooltip", {{"rid", 4}, {"tooltip", "busy"}}),
      "await-post \"id\":6",
      call(7, "plugin:tray|remove_by_id", {{"id", "ravo"}}),
      "await-post \"id\":7",
      "tray-probe 1",
      "close",
  };
  const Outcome run = play(steps);
  SCOPED_TRACE(run.report());
  EXPECT_EQ(run.exit_code, 0U);
  std::map<int, nlohmann::json> replies;
  std::vector<nlohmann::json> told;
  for (const nlohmann::json& text : posted_to(run, "top")) {
    if (text.contains("delivery")) {
      told.push_back({text["delivery"]["listeners"][0], text["delivery"]["payload"]});
    } else if (text.contains("id")) {
      replies[text["id"].get<int>()] = text;
    }
  }
  EXPECT_EQ(replies[5], (nlohmann::json{{"id", 5}, {"ok", true}, {"value", {4, "ravo"}}}));
  EXPECT_EQ(replies[6], (nlohmann::json{{"id", 6}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(replies[7], (nlohmann::json{{"id", 7}, {"ok", true}, {"value", true}}));
  // The shell had the icon while it was shown, and has it no more.
  EXPECT_EQ(run.lines_starting("tray-probe "), (std::vector<std::string>{"1 1", "1 0"}));
  const auto event = [](const std::string& type, int x, int y) {
    return nlohmann::json{{"id", "ravo"},
                          {"rid", 4},
                          {"type", type},
                          {"button", "Left"},
                          {"position", {{"x", x}, {"y", y}}}};
  };
  nlohmann::json right = event("Click", 32, 42);
  right["button"] = "Right";
  EXPECT_EQ(told, (std::vector<nlohmann::json>{{7, event("Click", 30, 40)},
                                               {7, event("DoubleClick", 31, 41)},
                                               {7, right},
                                               {8, "open"}}));
  EXPECT_EQ(run.lines_starting("tray-menu "), std::vector<std::string>{"Open"});
}
