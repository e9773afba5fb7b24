// Semantic versions (major.minor.patch[-pre-release][+build]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dremin/result.hpp"

namespace dremin {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"; empty when absent
  std::string build;        // without the leading "+"; empty when absent

  static Result<SemVer> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace dremin
