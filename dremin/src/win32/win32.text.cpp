/*
 * Converts between UTF-8 and UTF-16 with one measuring and one filling call, and builds error
 * messages by passing the system's wide text through narrow.
 */
#include "win32/win32.text.hpp"

#include <windows.h>

#include <climits>

namespace dremin::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) {
    return {};
  }
  const int input = static_cast<int>(utf8.size());
  // The explicit input size keeps a terminator out of the count: "é" is 2 bytes in and gives
  // length 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), input, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), input, out.data(), length);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) {
    return {};
  }
  const int input = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), input, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), input, out.data(), length, nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own allocation in buffer, hence the
  // cast and the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string message = narrow(text);
  // The number is added even when no text was found; code 5 gives "Access is denied. (os error 5)"
  // on an English system.
  message += " (os error " + std::to_string(code) + ")";
  return message;
}

}  // namespace dremin::win32
