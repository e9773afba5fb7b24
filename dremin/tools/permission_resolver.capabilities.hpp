// One capability document, read and checked (the resolution consults it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dremin/result.hpp"

namespace dremin::permissions {

// One capability, read and checked.
struct Capability {
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::vector<std::string>> platforms;
  struct Entry {
    std::string identifier;
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;
  };
  std::vector<Entry> permissions;
};

// Reads one capability object; errors start with "<source>: malformed capability: ".
Result<Capability> parse_capability(const nlohmann::json& document, std::string_view source);

}  // namespace dremin::permissions
