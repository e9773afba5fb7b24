// A helper of the end-to-end tests, run under Wine beside ravo.exe:
//
//   dialog_probe texts <window title>   waits for a top-level window with that title and
//                                       prints the class and text of each of its controls
//   dialog_probe close <window title>   waits for that window and asks it to close
//
// Waits at most 30 s; exits 1 if the window does not appear.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

BOOL CALLBACK print_control(HWND control, LPARAM) {
  wchar_t class_name[256] = {};
  GetClassNameW(control, class_name, 256);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  std::printf("%s\t%s\n", utf8(class_name).c_str(), utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_probe texts|close <window title>\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  HWND window = nullptr;
  for (int waited = 0; window == nullptr && waited < 30'000; waited += 50) {
    window = FindWindowW(nullptr, argv[2]);
    if (window != nullptr && !IsWindowVisible(window)) {
      window = nullptr;  // still being set up
    }
    if (window == nullptr) {
      Sleep(50);
    }
  }
  if (window == nullptr) {
    std::fprintf(stderr, "no window titled %s\n", utf8(argv[2]).c_str());
    return 1;
  }
  if (mode == L"texts") {
    EnumChildWindows(window, print_control, 0);
  } else {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  std::fflush(stdout);
  return 0;
}
