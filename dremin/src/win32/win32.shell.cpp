/*
 * Passes an address or file path to the shell's "open" verb and turns the numeric result into a
 * Status.
 */
#include "win32/win32.shell.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "win32/win32.text.hpp"

namespace dremin::win32 {

Status open_with_default_handler(std::wstring_view url) {
  // ShellExecuteW needs a terminated string, which a view does not promise, hence the copy.
  const std::wstring target(url);
  // ShellExecute reports success as a value greater than 32.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    return Error{"cannot open " + narrow(target) + ": " + system_message(GetLastError())};
  }
  return Done{};
}

}  // namespace dremin::win32
