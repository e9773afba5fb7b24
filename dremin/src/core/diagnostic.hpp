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
  // One write per line, so lines from several threads do not interleave.
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
  // The Windows C runtime buffers standard error that goes to a file or a pipe: without this
  // the lines come out only when the process ends, and not at all when it is ended.
  static_cast<void>(std::fflush(stderr));
}

}  // namespace dremin
