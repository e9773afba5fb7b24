// What the command line asks before the app starts.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace {

// Hands argument lists, without the program name, to command_line_answer and checks how the answer
// begins, or that there is none. An empty optional is the result that lets main go on to launch
// the application, so unknown arguments must produce it.
struct Case {
  std::vector<std::string_view> args;
  std::optional<std::string_view> starts;  // the answer's beginning; nothing: the app starts
};

TEST(CommandLine, VersionAndHelpAreAnsweredAndEverythingElseIsIgnored) {
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--verbose", "file.txt", "-v"}, std::nullopt},
      {{"--version"}, "Talvenor Ravo 0.1.0\n"},
      {{"stray", "--version"}, "Talvenor Ravo 0.1.0\n"},
      {{"--help"}, "Talvenor Ravo 0.1.0\nA small desktop app"},
      {{"--help", "--version"}, "Talvenor Ravo 0.1.0\nA small desktop app"},
  };
  for (const Case& one : cases) {
    const auto answer = ravo::command_line_answer(one.args);
    ASSERT_EQ(answer.has_value(), one.starts.has_value()) << testing::PrintToString(one.args);
    if (answer) {
      EXPECT_TRUE(answer->starts_with(*one.starts)) << *answer;
    }
  }
  // The loop compares beginnings only, and the help text opens with the same line, so this full
  // comparison proves that --version prints nothing more.
  EXPECT_EQ(ravo::command_line_answer(std::vector<std::string_view>{"--version"}),
            "Talvenor Ravo 0.1.0\n");
}

}  // namespace
