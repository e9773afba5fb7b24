// The one failure shape: Result<T> and Status, chained the way std::expected is.
#include "dremin/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using dremin::Done;
using dremin::Error;
using dremin::Result;
using dremin::Status;

Result<int> parse_digit(char c) {
  // The message starts as a std::string so that + appends the character; adding a char to a bare
  // literal would move the pointer instead.
  if (c < '0' || c > '9') return Error{std::string{"not a digit: "} + c};
  return c - '0';
}

Result<int> halve(int n) {
  // Comparing with 0 rather than 1 also catches negative odd numbers, whose remainder is -1.
  if (n % 2 != 0) return Error{"odd"};
  return n / 2;
}

TEST(Result, AndThenChainsValuesAndStopsAtTheFirstError) {
  struct Case {
    char input;
    bool has_value;
    int value;
    std::string error;
  };
  // '8' passes both steps and gives 8 / 2 = 4. '3' parses but fails in halve, and 'x' already
  // fails in parse_digit, so the error shows which step ended the chain.
  const Case cases[] = {
      {'8', true, 4, ""},
      {'3', false, 0, "odd"},
      {'x', false, 0, "not a digit: x"},  // halve never runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<int> result = parse_digit(c.input).and_then(halve);
    // This has to be an ASSERT, because the branches below read the value or the error according
    // to what the case expects.
    ASSERT_EQ(result.has_value(), c.has_value);
    if (c.has_value) {
      EXPECT_EQ(*result, c.value);
    } else {
      EXPECT_EQ(result.error().message, c.error);
    }
    // No digit halves to -1, so the fallback cannot be mistaken for a computed value.
    EXPECT_EQ(result.value_or(-1), c.has_value ? c.value : -1);
  }
}

TEST(Result, TransformMapsTheValueOnly) {
  // Both lambdas capture the counter by reference, so it tells whether a function ran at all,
  // which the returned value alone would not show.
  int calls = 0;
  const auto twice = [&](int n) {
    ++calls;
    return std::to_string(n * 2);
  };
  EXPECT_EQ(parse_digit('4').transform(twice).value(), "8");
  EXPECT_EQ(parse_digit('?').transform(twice).error().message, "not a digit: ?");
  // Two transforms have been made by now, but the one on the failed '?' must not have called its
  // function.
  EXPECT_EQ(calls, 1);

  // A function without a value gives a Status.
  const Status status = parse_digit('1').transform([&](int /*n*/) { ++calls; });
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(calls, 2);

  // The mirror image of transform: the function sees only an error, and a value such as the 5
  // below passes through untouched.
  const Result<int> renamed = parse_digit('z').transform_error(
      [](const Error& error) { return Error{"argument: " + error.message}; });
  EXPECT_EQ(renamed.error().message, "argument: not a digit: z");
  EXPECT_EQ(parse_digit('5').transform_error([](const Error&) { return Error{"never"}; }).value(),
            5);
}

TEST(Result, MoveOnlyValuesPassThroughAChain) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  // The move makes the chain hand over the pointer itself; unique_ptr cannot be copied into the
  // by-value parameter. The int is copied out before p frees it at the end of the lambda.
  const Result<int> read = std::move(owned).transform([](std::unique_ptr<int> p) { return *p; });
  EXPECT_EQ(*read, 7);
}

TEST(Status, SuccessErrorAndChaining) {
  const Status done = Done{};
  const Status failed = Error{"no"};
  EXPECT_TRUE(done.has_value());
  EXPECT_TRUE(Status{}.has_value());
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "no");

  // A Status carries no value, so its continuations take no argument, yet they may still lead on
  // to a Result that has one.
  EXPECT_EQ(*done.and_then([] { return parse_digit('6'); }), 6);
  EXPECT_EQ(failed.and_then([] { return parse_digit('6'); }).error().message, "no");
  EXPECT_EQ(done.transform([] { return 1; }).value(), 1);
  EXPECT_EQ(
      failed.transform_error([](const Error& e) { return Error{e.message + "!"}; }).error().message,
      "no!");
  // A value-giving step followed by one that only succeeds or fails.
  const Status checked =
      parse_digit('3').and_then([](int n) -> Status { return n > 5 ? Status{} : Error{"small"}; });
  // '3' parses, but 3 > 5 is false, so the second step returns the error.
  EXPECT_EQ(checked.error().message, "small");
}

}  // namespace
