// Runs this test executable again as a child process in one of its child modes (see
// test_main.cpp) and collects what it wrote and how it ended.
#pragma once

#include <string>

namespace win32_test {

struct ChildResult {
  unsigned long exit_code = 0;
  std::string output;  // standard output and standard error together
};

// Runs `<this executable> --child=<mode>` and waits for it to end.
ChildResult run_child(const std::string& mode);

}  // namespace win32_test
