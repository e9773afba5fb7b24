/*
 * Maps a path style to a table of function pointers, so that callers can work on paths without
 * knowing which system's functions they call.
 */
#include "core/path_rules.hpp"

#include "core/posix_path.hpp"
#include "core/windows_path.hpp"

namespace dremin {

const PathRules& path_rules(PathStyle style) {
  // Both tables are static, so the returned reference stays valid for the rest of the program and
  // callers may keep it.
  static constexpr PathRules kPosix{
      .separator = "/",
      .delimiter = ":",
      .is_absolute = posix_path::is_absolute,
      .normalize = posix_path::normalize,
      .join = posix_path::join,
      .resolve = posix_path::resolve,
      .dirname = posix_path::dirname,
      .basename = posix_path::basename,
      .extname = posix_path::extname,
      .stays_inside = posix_path::stays_inside,
  };
  static constexpr PathRules kWindows{
      .separator = "\\",
      .delimiter = ";",
      .is_absolute = windows_path::is_absolute,
      .normalize = windows_path::normalize,
      .join = windows_path::join,
      .resolve = windows_path::resolve,
      .dirname = windows_path::dirname,
      .basename = windows_path::basename,
      .extname = windows_path::extname,
      .stays_inside = windows_path::stays_inside,
  };
  // Any value other than Windows gets the POSIX table.
  return style == PathStyle::Windows ? kWindows : kPosix;
}

}  // namespace dremin
