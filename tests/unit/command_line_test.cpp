// What the command line asks before the app starts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace {

struct Case {
  std::vector<std::string_view> args;
  std::optional<std::string> starts;  // the answer's beginning; nothing: the app starts
};

// The first line of both answers, with the project's version as CMake passes it.
const std::string kVersionLine = std::string{"Talvenor Ravo "} + RAVO_PROJECT_VERSION + "\n";

TEST(CommandLine, VersionAndHelpAreAnsweredAndEverythingElseIsIgnored) {
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--verbose", "file.txt", "-v"}, std::nullopt},
      {{"--version"}, kVersionLine},
      {{"stray", "--version"}, kVersionLine},
      {{"--help"}, kVersionLine + "A small desktop app"},
      {{"--help", "--version"}, kVersionLine + "A small desktop app"},
  };
  for (const Case& one : cases) {
    const auto answer = ravo::command_line_answer(one.args);
    ASSERT_EQ(answer.has_value(), one.starts.has_value()) << testing::PrintToString(one.args);
    if (answer) {
      EXPECT_TRUE(answer->starts_with(*one.starts)) << *answer;
    }
  }
  EXPECT_EQ(ravo::command_line_answer(std::vector<std::string_view>{"--version"}), kVersionLine);
}

}  // namespace
