#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dremin::text {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(PercentDecode, DecodesHexPairsAndCopiesEveryOtherPercent) {
  const Case cases[] = {
      {"", ""},
      {"plain/path.js", "plain/path.js"},
      {"%69ndex.%68TML", "index.hTML"},
      {"a%2Fb%5cc", "a/b\\c"},        // separators decode like any byte
      {"%41%4a%4A", "AJJ"},           // either case of hex digit
      {"%C3%A9%20x", "\xC3\xA9 x"},   // bytes, not characters
      {"%00", std::string(1, '\0')},  // even a zero byte
      {"100%", "100%"},               // "%" at the end
      {"%4", "%4"},                   // one digit at the end
      {"%zz%4g%%41", "%zz%4g%A"},     // non-hex digits; "%" before a valid pair
      {"%2541", "%41"},               // decoded once only
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

// One U+FFFD per maximal subpart of an ill-formed sequence; decoding resumes at the byte that
// broke the sequence off.
TEST(RepairUtf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"ascii only", "ascii only"},
      {"Ch\xC3\xA0o \xE2\x82\xAC \xF0\x9F\x98\x80", "Ch\xC3\xA0o \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", r},                  // U+FFFD itself is valid
      {"\x80", r},                          // lone continuation byte
      {"\x80\xBF", r + r},                  // each stray continuation counts alone
      {"\xC0\xAF", r + r},                  // C0 and C1 never start a sequence
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},                  // F5..FF never start a sequence
      {"\xE2\x82", r},                      // truncated at the end: one for the whole
      {"\xF0\x9F\x98", r},                  // likewise for four bytes
      {"\xE2\x82x", r + "x"},               // broken off by ASCII, which is kept
      {"\xC3(", r + "("},
      {"\xE2\x82\xC3\xA9", r + "\xC3\xA9"},  // broken off by a valid sequence, which is kept
      // The example of Unicode's chapter 3 (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repair_utf8(c.input), c.expected) << ::testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << ::testing::PrintToString(c.input);
  }
}

// Long ASCII runs are passed over a word at a time: a sequence is still judged wherever it
// falls, at every offset from the start of a word, after a run or at the very end.
TEST(IsValidUtf8, JudgesEverySequenceAmongLongAsciiRuns) {
  const std::string sequences[] = {
      "\xC3\xA0", "\xE1\xBB\x9D", "\xF0\x9F\x98\x80", "\x80", "\xED\xA0\x80", "\xE2\x82", "\xFF"};
  for (const std::string& sequence : sequences) {
    const bool valid = repair_utf8(sequence) == sequence;
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{16}}) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(std::string(1 << 16, 'a')));
}

TEST(AsciiLower, FoldsOnlyAsciiCapitals) {
  EXPECT_EQ(ascii_lower("JS.Mjs-@[`{Z"), "js.mjs-@[`{z");
  EXPECT_EQ(ascii_lower("\xC3\x80"), "\xC3\x80");  // "À" stays
}

}  // namespace
}  // namespace dremin::text
