// The path arithmetic the path facility offers to pages, by the rules of the system the app
// runs on: "/"-separated paths on POSIX systems (core/posix_path), drives, shares and both
// separators on Windows (core/windows_path). The backend tells which system that is; the
// application picks the rules once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dremin {

enum class PathStyle : std::uint8_t { Posix, Windows };

struct PathRules {
  std::string_view separator;  // between the parts of a path
  std::string_view delimiter;  // between the paths of a list, as in PATH
  bool (*is_absolute)(std::string_view path);
  std::string (*normalize)(std::string_view path);
  std::string (*join)(const std::vector<std::string>& parts);
  std::string (*resolve)(std::string_view cwd, const std::vector<std::string>& parts);
  std::string (*dirname)(std::string_view path);
  std::string (*basename)(std::string_view path, std::string_view suffix);
  std::string (*extname)(std::string_view path);
  // Whether a relative path stays inside the folder it is taken from.
  bool (*stays_inside)(std::string_view path);
};

[[nodiscard]] const PathRules& path_rules(PathStyle style);

}  // namespace dremin
