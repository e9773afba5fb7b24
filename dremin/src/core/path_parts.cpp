/*
 * Text helpers on path parts that are already split, so they know nothing of separators.
 */
#include "core/path_parts.hpp"

namespace dremin::path_parts {

std::string_view without_suffix(std::string_view base, std::string_view suffix) {
  // The strict size comparison keeps a name equal to its suffix whole: ".txt" without ".txt" stays
  // ".txt".
  if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) {
    base.remove_suffix(suffix.size());
  }
  return base;
}

std::string extension(std::string_view base) {
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return "";
  }
  return std::string{base.substr(dot)};
}

bool stay_inside(const std::vector<std::string_view>& parts,
                 bool (*admits)(std::string_view part)) {
  int depth = 0;
  for (const std::string_view part : parts) {
    if (part == "..") {
      // The depth is tested at each step, not at the end: "a", "..", "..", "b" goes 1, 0, -1 and
      // is refused, though it would end at 0.
      if (--depth < 0) {
        return false;
      }
    } else if (part != ".") {
      if (admits != nullptr && !admits(part)) {
        return false;
      }
      ++depth;
    }
  }
  return true;
}

}  // namespace dremin::path_parts
