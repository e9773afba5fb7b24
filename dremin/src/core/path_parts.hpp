// What the path arithmetic of every system does alike once a path is split into its parts: the
// extension of a last part, a suffix taken off it, and whether relative parts stay below their
// start. Pure text operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dremin::path_parts {

// `base` without `suffix` when it ends with it (and is not only it).
std::string_view without_suffix(std::string_view base, std::string_view suffix);
// The extension of a last part from its last "." ("" for none or for a leading dot only).
std::string extension(std::string_view base);
// Whether the parts of a relative path never climb above their start with "..", and every part
// other than "." and ".." is one that `admits` takes.
bool stay_inside(const std::vector<std::string_view>& parts,
                 bool (*admits)(std::string_view part) = nullptr);

}  // namespace dremin::path_parts
