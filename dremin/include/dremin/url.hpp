// Absolute URLs of the hierarchical form scheme://[userinfo@]host[:port]/path?query#fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dremin/result.hpp"

namespace dremin {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string host;    // lower case
  std::optional<std::uint16_t> port;
  std::string path;      // begins with "/"; "/" when the text had none
  std::string query;     // without "?"
  std::string fragment;  // without "#"

  static Result<Url> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  // "scheme://host[:port]"
  [[nodiscard]] std::string origin() const;
  friend bool operator==(const Url&, const Url&) = default;
};

}  // namespace dremin
