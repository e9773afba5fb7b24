// Path arithmetic on Windows paths, as the path facility offers it to pages on Windows: "\" and
// "/" both separate parts, a path may start with a drive ("C:") or a share ("\\server\share"),
// and results are written with "\". Pure text operations: nothing here touches the file system
// or the process's current folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dremin::windows_path {

// A path from a root: "C:\x", "\\server\share\x", also "\x" (the current drive's root).
// "C:x" (relative to the drive's current folder) is not.
bool is_absolute(std::string_view path);
// Writes every separator as "\", collapses repeats, "." and resolvable ".." parts; keeps a
// trailing separator; a share's root ends with "\"; "" becomes "." and "C:" becomes "C:.".
std::string normalize(std::string_view path);
// The non-empty parts joined with "\" and normalised; "." when nothing is left. Only a first
// part that starts with two separators names a share.
std::string join(const std::vector<std::string>& parts);
// Resolves the parts from right to left until a path with a drive (or share) and a root is
// formed, starting from `cwd` when none is; a part on another drive than the one already
// found is passed over. Normalised, without a trailing "\" except for a root.
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts);
// Everything before the last part: the root itself for a root ("C:\", "\\server\share"), "."
// when there is neither a root nor another part.
std::string dirname(std::string_view path);
// The last part (after the drive, if any), without `suffix` when it ends with it (and is not
// only it).
std::string basename(std::string_view path, std::string_view suffix = {});
// The last part's extension from its last "." ("" for none or for a leading dot only).
std::string extname(std::string_view path);
// True when `path` names something below its start: no drive, no root, never climbing above
// the start with "..", and no part that Windows would read otherwise (a ":" of a drive or a
// stream, a part ending in "." or " ", which Windows trims).
bool stays_inside(std::string_view path);

}  // namespace dremin::windows_path
