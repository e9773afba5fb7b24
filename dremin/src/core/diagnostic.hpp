// One line of diagnostics on standard error, for whoever runs the app. When standard error is
// closed or full the line has nowhere else to go, so a failed write is dropped on purpose.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dremin {

inline void print_diagnostic(std::string_view line) {
  std::string text{line};
  text += '\n';
  // One write per line, so lines from several threads do not interleave; flushed at once, as
  // the Windows C runtime buffers a standard error that is a file or a pipe until exit.
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
  static_cast<void>(std::fflush(stderr));
}

}  // namespace dremin
