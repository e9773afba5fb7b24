// Extraction of a string argument: taking it out of a payload the handler is done with gives
// what copying it gives, and the same errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dremin/args.hpp"

namespace {

using nlohmann::json;

TEST(StringArgument, MovedOutAsCopiedWithTheSameErrors) {
  const std::vector<dremin::Payload> payloads = {
      json{{"name", "Lan"}},
      json{{"name", std::string(1 << 20, 'a')}, {"other", true}},
      json{{"name", 42}},
      json{{"name", nullptr}},
      json{{"Name", "Lan"}},
      json::array({1, 2}),
      std::vector<std::uint8_t>{1, 2, 3},
  };
  for (const auto& payload : payloads) {
    const auto copied = dremin::extract_string_arg("greet", "name", payload);
    auto moved_from = payload;
    const auto moved = dremin::extract_string_arg("greet", "name", std::move(moved_from));
    ASSERT_EQ(copied.ok(), moved.ok());
    if (copied.ok()) {
      EXPECT_EQ(*copied, *moved);
    } else {
      EXPECT_EQ(copied.error().message, moved.error().message);
    }
  }
}

}  // namespace
