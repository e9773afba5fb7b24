// UTF-8 (the shell's text) to UTF-16 (the Win32 "W" functions) and back.
#pragma once

#include <string>
#include <string_view>

namespace dremin::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code, without the trailing line break.
std::string system_message(unsigned long code);

}  // namespace dremin::win32
