// Path arithmetic on "/"-separated paths, as the path facility offers it to pages on POSIX
// systems. Pure text operations: nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dremin::posix_path {

bool is_absolute(std::string_view path);
// Collapses repeated "/", "." and resolvable ".." parts; keeps a trailing "/"; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalised; "." when nothing is left.
std::string join(const std::vector<std::string>& parts);
// Resolves the parts from right to left until an absolute path is formed, starting from
// `cwd` when none is; normalised and without a trailing "/" (except for "/").
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts);
// Everything before the last part ("." when there is none, "/" for the root).
std::string dirname(std::string_view path);
// The last part, without `suffix` when it ends with it (and is not only it).
std::string basename(std::string_view path, std::string_view suffix = {});
// The last part's extension from its last "." ("" for none or for a leading dot only).
std::string extname(std::string_view path);
// True when `path` is relative and never climbs above its start with "..".
bool stays_inside(std::string_view path);

}  // namespace dremin::posix_path
