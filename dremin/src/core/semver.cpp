/*
 * Reads and writes semantic version text. Parsing peels the text from its end: the build part
 * after the first "+" is cut off, then the pre-release part after the first "-", and what is left
 * has to be three numbers. A part that fails its check turns the whole text down, with the same
 * error for each reason.
 */
#include "dremin/semver.hpp"

#include <charconv>
#include <memory>

namespace dremin {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A dot-separated list of non-empty identifiers; numeric ones of a pre-release part carry no
// leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) {
      return false;
    }
    bool numeric = true;
    for (const char c : part) {
      if (!is_identifier_char(c)) {
        return false;
      }
      numeric = numeric && c >= '0' && c <= '9';
    }
    // "0" and "0a" pass here while "01" does not: the rule concerns identifiers made of digits
    // alone.
    if (numeric_without_leading_zero && numeric && part.size() > 1 && part.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    start = dot + 1;
  }
}

// from_chars stops at the first byte that is not a digit, so the end check turns down "1x". A
// number too large for 64 bits fails through the error code.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return false;
  }
  const char* const first = std::to_address(text.begin());
  const char* const last = std::to_address(text.end());
  const auto [ptr, error] = std::from_chars(first, last, out);
  return error == std::errc{} && ptr == last;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  const Error invalid{"invalid semantic version: \"" + std::string{text} + "\""};
  SemVer version;
  std::string_view core = text;
  // The build part goes first because its identifiers may hold hyphens: in "1.0.0+a-b" the "-"
  // starts no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string{core.substr(plus + 1)};
    if (!valid_identifiers(version.build, false)) {
      return invalid;
    }
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string{core.substr(dash + 1)};
    if (!valid_identifiers(version.pre_release, true)) {
      return invalid;
    }
    core = core.substr(0, dash);
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) {
    return invalid;
  }
  if (!parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch)) {
    return invalid;
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) {
    text += "-" + pre_release;
  }
  if (!build.empty()) {
    text += "+" + build;
  }
  return text;
}

}  // namespace dremin
