#include "dremin/acl.hpp"

namespace dremin {
namespace {

// Length of the UTF-8 sequence that starts at text[at] (1 for a stray byte), so that "?"
// stands for one character, not one byte.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xf0) {
    length = 4;
  } else if (lead >= 0xe0) {
    length = 3;
  } else if (lead >= 0xc0) {
    length = 2;
  }
  std::size_t end = at + 1;
  while (end < text.size() && end < at + length &&
         (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
    ++end;
  }
  return end - at;
}

}  // namespace

// "*" matches any run of characters (including "/" and the empty run), "?" exactly one
// character, and "\" makes the next pattern character literal. Everything else matches
// itself, byte for byte. Runs in O(pattern * text) at worst, without recursion.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;  // pattern position after the last "*"
  std::size_t resume = 0;                     // text position that "*" matched up to
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += sequence_length(text, t);
      continue;
    }
    if (p < pattern.size()) {
      std::size_t literal = p;
      if (pattern[p] == '\\' && p + 1 < pattern.size()) {
        literal = p + 1;
      }
      if (pattern[literal] == text[t]) {
        p = literal + 1;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) {
      return false;
    }
    // Let the last "*" swallow one more character and try again from there.
    resume += sequence_length(text, resume);
    t = resume;
    p = star;
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace dremin
