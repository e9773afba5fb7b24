// A helper of the end-to-end tests, run under Wine beside ravo.exe:
//
//   dialog_probe texts <window title>   waits for a top-level window with that title and
//                                       prints the class and text of each of its controls
//   dialog_probe close <window title>   waits for that window and asks it to close
//   dialog_probe answer <dialog title> <button> [<entry text>] [--tick <check box text>]
//                                       waits for a dialog box titled exactly so, prints its
//                                       controls as `texts` does, types the text into its
//                                       entry, ticks the check box with that text, presses
//                                       the button with that text and waits until the dialog
//                                       is gone
//   dialog_probe count <dialog title>   prints how many visible dialog boxes are titled
//                                       exactly so, at once
//   dialog_probe clipboard              prints what the clipboard holds: "text <text>" for
//                                       its Unicode text, "image <width>x<height> <pixels>"
//                                       for a 32-bit device-independent bitmap (each pixel
//                                       as RRGGBBAA, rows from the top, "," between them),
//                                       "empty" for neither
//   dialog_probe popup <n>              waits for a popup menu (a visible window of class
//                                       #32768) and chooses its item <n> (from 1) with the
//                                       keys, as the user does: Down <n> times, then Enter
//
// Waits at most 30 s for each; exits 1 if the window does not appear (or does not go).
#include <windows.h>

#include <cstdio>
#include <cwchar>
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

struct Search {
  const wchar_t* title;
  HWND found = nullptr;
};

// A visible dialog box (class #32770) titled exactly `title`: FindWindow ignores case.
BOOL CALLBACK match_dialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);  // NOLINT(performance-no-int-to-ptr)
  wchar_t class_name[16] = {};
  wchar_t title[512] = {};
  GetClassNameW(window, class_name, 16);
  GetWindowTextW(window, title, 512);
  if (IsWindowVisible(window) != FALSE && std::wstring{class_name} == L"#32770" &&
      std::wstring{title} == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

struct Control {
  const wchar_t* text;
  const wchar_t* class_name;
  HWND found = nullptr;
};

// The first control of that class with that text ("&" marks left out); any text for nullptr.
BOOL CALLBACK match_control(HWND control, LPARAM data) {
  auto* search = reinterpret_cast<Control*>(data);  // NOLINT(performance-no-int-to-ptr)
  wchar_t class_name[64] = {};
  wchar_t text[256] = {};
  GetClassNameW(control, class_name, 64);
  GetWindowTextW(control, text, 256);
  std::wstring plain;
  for (const wchar_t* at = text; *at != L'\0'; ++at) {
    if (*at != L'&') {
      plain += *at;
    }
  }
  if (_wcsicmp(class_name, search->class_name) == 0 &&
      (search->text == nullptr || plain == search->text)) {
    search->found = control;
    return FALSE;
  }
  return TRUE;
}

// Counts the visible dialog boxes titled exactly `title`.
struct Count {
  const wchar_t* title;
  int found = 0;
};

BOOL CALLBACK count_dialog(HWND window, LPARAM data) {
  auto* count = reinterpret_cast<Count*>(data);  // NOLINT(performance-no-int-to-ptr)
  Search search{count->title};
  match_dialog(window, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr) {
    ++count->found;
  }
  return TRUE;
}

int answer(const wchar_t* title, const wchar_t* button, const wchar_t* entry_text,
           const wchar_t* tick) {
  Search search{title};
  for (int waited = 0; search.found == nullptr && waited < 30'000; waited += 50) {
    EnumWindows(match_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      Sleep(50);
    }
  }
  if (search.found == nullptr) {
    std::fprintf(stderr, "no dialog titled %s\n", utf8(title).c_str());
    return 1;
  }
  const HWND dialog = search.found;
  EnumChildWindows(dialog, print_control, 0);
  std::fflush(stdout);
  if (entry_text != nullptr) {
    Control entry{nullptr, L"Edit"};
    EnumChildWindows(dialog, match_control, reinterpret_cast<LPARAM>(&entry));
    if (entry.found == nullptr) {
      std::fprintf(stderr, "the dialog has no entry\n");
      return 1;
    }
    SendMessageW(entry.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(entry_text));
  }
  if (tick != nullptr) {
    Control box{tick, L"Button"};
    EnumChildWindows(dialog, match_control, reinterpret_cast<LPARAM>(&box));
    if (box.found == nullptr) {
      std::fprintf(stderr, "the dialog has no check box %s\n", utf8(tick).c_str());
      return 1;
    }
    // Clicked, as the user does: a task dialog keeps its check box's state from the click.
    SendMessageW(box.found, BM_CLICK, 0, 0);
  }
  Control pressed{button, L"Button"};
  EnumChildWindows(dialog, match_control, reinterpret_cast<LPARAM>(&pressed));
  if (pressed.found == nullptr) {
    std::fprintf(stderr, "the dialog has no button %s\n", utf8(button).c_str());
    return 1;
  }
  PostMessageW(dialog, WM_COMMAND,
               MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(pressed.found)), BN_CLICKED),
               reinterpret_cast<LPARAM>(pressed.found));
  for (int waited = 0; IsWindow(dialog) != FALSE && waited < 30'000; waited += 50) {
    Sleep(50);
  }
  if (IsWindow(dialog) != FALSE) {
    std::fprintf(stderr, "the dialog stays open\n");
    return 1;
  }
  return 0;
}

// The clipboard's text and image, once another process lets it be opened.
int print_clipboard() {
  bool open = false;
  for (int waited = 0; !open && waited < 30'000; waited += 50) {
    open = OpenClipboard(nullptr) != FALSE;
    if (!open) {
      Sleep(50);
    }
  }
  if (!open) {
    std::fprintf(stderr, "cannot open the clipboard\n");
    return 1;
  }
  bool any = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      std::printf("text %s\n", utf8(text).c_str());
      GlobalUnlock(data);
      any = true;
    }
  }
  if (HANDLE data = GetClipboardData(CF_DIBV5)) {
    if (const auto* header = static_cast<const BITMAPV5HEADER*>(GlobalLock(data))) {
      const LONG width = header->bV5Width;
      const LONG height = header->bV5Height < 0 ? -header->bV5Height : header->bV5Height;
      const std::size_t offset =
          header->bV5Size +
          (header->bV5Compression == BI_BITFIELDS && header->bV5Size == sizeof(BITMAPINFOHEADER)
               ? 12
               : 0);
      const std::size_t size = GlobalSize(data);
      if (header->bV5BitCount == 32 && width > 0 && height > 0 &&
          offset + std::size_t(width) * height * 4 <= size) {
        const auto* bgra = reinterpret_cast<const unsigned char*>(header) + offset;
        std::string pixels;
        for (LONG y = 0; y < height; ++y) {
          const LONG row = header->bV5Height < 0 ? y : height - 1 - y;
          for (LONG x = 0; x < width; ++x) {
            const unsigned char* pixel = bgra + (std::size_t(row) * width + x) * 4;
            char hex[12];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", pixel[2], pixel[1], pixel[0],
                          pixel[3]);
            pixels += (pixels.empty() ? "" : ",") + std::string{hex};
          }
        }
        std::printf("image %ldx%ld %s\n", static_cast<long>(width), static_cast<long>(height),
                    pixels.c_str());
        any = true;
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!any) {
    std::printf("empty\n");
  }
  return 0;
}

BOOL CALLBACK match_popup(HWND window, LPARAM data) {
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (IsWindowVisible(window) != FALSE && std::wstring{class_name} == L"#32768") {
    *reinterpret_cast<HWND*>(data) = window;  // NOLINT(performance-no-int-to-ptr)
    return FALSE;
  }
  return TRUE;
}

// The keys go to the popup's own window, on its thread: the menu's loop reads them from there.
int choose_from_popup(int item) {
  HWND popup = nullptr;
  for (int waited = 0; popup == nullptr && waited < 30'000; waited += 50) {
    EnumWindows(match_popup, reinterpret_cast<LPARAM>(&popup));
    if (popup == nullptr) {
      Sleep(50);
    }
  }
  if (popup == nullptr) {
    std::fprintf(stderr, "no popup menu\n");
    return 1;
  }
  std::printf("popup\n");
  std::fflush(stdout);
  for (int i = 0; i < item; ++i) {
    PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 1);
  }
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 1);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring{argv[1]} == L"answer") {
    const wchar_t* entry_text = nullptr;
    const wchar_t* tick = nullptr;
    for (int at = 4; at < argc; ++at) {
      if (std::wstring{argv[at]} == L"--tick" && at + 1 < argc) {
        tick = argv[++at];
      } else {
        entry_text = argv[at];
      }
    }
    return answer(argv[2], argv[3], entry_text, tick);
  }
  if (argc == 2 && std::wstring{argv[1]} == L"clipboard") {
    return print_clipboard();
  }
  if (argc == 3 && std::wstring{argv[1]} == L"popup") {
    return choose_from_popup(static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
  }
  if (argc == 3 && std::wstring{argv[1]} == L"count") {
    Count count{argv[2]};
    EnumWindows(count_dialog, reinterpret_cast<LPARAM>(&count));
    std::printf("%d\n", count.found);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: dialog_probe texts|close <window title>\n"
                 "       dialog_probe answer <dialog title> <button> [<entry text>]"
                 " [--tick <check box text>]\n"
                 "       dialog_probe count <dialog title>\n"
                 "       dialog_probe clipboard\n"
                 "       dialog_probe popup <item>\n");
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
