// Path arithmetic that the path facility offers to pages on Windows.
#include <gtest/gtest.h>

#include "core/windows_path.hpp"

namespace {

namespace path = dremin::windows_path;

// A path that starts with a separator counts as absolute even without a drive. A drive letter
// alone does not suffice: "C:x" depends on the current folder of that drive.
TEST(WindowsPath, IsAbsoluteTable) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\x", true},
      {"c:/x", true},
      {"C:\\", true},
      {"\\\\server\\share", true},
      {"//server/share/x", true},
      {"\\x", true},
      {"/x", true},
      {"C:x", false},
      {"C:", false},
      {"x\\y", false},
      {"", false},
      {".\\x", false},
  };
  for (const auto& [input, absolute] : cases) {
    EXPECT_EQ(path::is_absolute(input), absolute) << input;
  }
}

// A climb is dropped at a root and kept elsewhere. In "C:\\..\\a" there is nothing above the root,
// giving "C:\\a"; in "C:a\\..\\..\\b" the first ".." cancels "a" and the second remains, giving
// "C:..\\b". A trailing separator survives, and a bare share gains one because it is a root.
TEST(WindowsPath, NormalizeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {".\\", ".\\"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:/a//b/./c/..", "C:\\a\\b"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"C:\\..\\a", "C:\\a"},
      {"C:a\\..\\..\\b", "C:..\\b"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"//server/share/x/../y", "\\\\server\\share\\y"},
      {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
      {"\\\\server", "\\server"},  // no share: only rooted
      {"/a/b", "\\a\\b"},
      {"a/../..", ".."},
      {"a\\b\\..\\..\\", ".\\"},
      {"thư mục/./x", "thư mục\\x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(path::normalize(input), expected) << input;
  }
}

TEST(WindowsPath, JoinAndResolveTables) {
  // Later parts never restart the path: in "C:/Users/", "/lan/" the leading slash is just a
  // separator. Empty parts are skipped, so the last "" adds nothing and the final separator comes
  // from "/lan/".
  const std::pair<std::vector<std::string>, const char*> joins[] = {
      {{"C:\\Users", "lan", "notes.txt"}, "C:\\Users\\lan\\notes.txt"},
      {{"C:/Users/", "/lan/", ""}, "C:\\Users\\lan\\"},
      {{"a", "", "b/../c", "d\\"}, "a\\c\\d\\"},
      {{"\\\\server", "share", "x"}, "\\\\server\\share\\x"},
      {{"\\", "\\server", "share"}, "\\server\\share"},  // only a first part names a share
      {{"//", "/x"}, "\\x"},
      {{}, "."},
      {{"", ""}, "."},
  };
  for (const auto& [parts, expected] : joins) {
    EXPECT_EQ(path::join(parts), expected) << testing::PrintToString(parts);
  }
  // Passed in rather than taken from the process, so the results do not depend on where the test
  // runs.
  const char* const cwd = "C:\\Users\\lan";
  // Unlike join, a later rooted part replaces what came before but keeps the drive: "D:\\data",
  // "\\x" gives "D:\\x". A change of drive drops the earlier parts: for "D:\\a", "C:b" the drive
  // is that of the current folder, so the result is "C:\\Users\\lan\\b". Drives compare without
  // regard to case, and a trailing separator is dropped unless it belongs to a root.
  const std::pair<std::vector<std::string>, const char*> resolves[] = {
      {{}, "C:\\Users\\lan"},
      {{"x", "..\\y\\"}, "C:\\Users\\lan\\y"},
      {{"D:\\data", "x"}, "D:\\data\\x"},
      {{"D:\\data", "\\x"}, "D:\\x"},
      {{"\\x"}, "C:\\x"},
      {{"D:rel"}, "D:\\rel"},  // another drive's current folder is not known: its root
      {{"c:rel"}, "c:\\Users\\lan\\rel"},
      {{"D:\\a", "E:b", "c"}, "E:\\b\\c"},
      {{"D:\\a", "C:b"}, "C:\\Users\\lan\\b"},
      {{"\\\\server\\share\\x", "..\\..\\y"}, "\\\\server\\share\\y"},
      {{"\\\\server\\share"}, "\\\\server\\share\\"},
      {{"C:\\"}, "C:\\"},
  };
  for (const auto& [parts, expected] : resolves) {
    EXPECT_EQ(path::resolve(cwd, parts), expected) << testing::PrintToString(parts);
  }
}

TEST(WindowsPath, PartsTable) {
  // The paths are cut, not normalized: "C:/a/b/" gives "C:/a" with its slash as written. An
  // extension starts at the last dot, so "b.tar.gz" has ".gz", and a leading dot starts none, so
  // ".bashrc" has "".
  const struct {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt", ".txt"},
      {"C:/a/b/", "C:/a", "b", ""},
      {"C:\\a", "C:\\", "a", ""},
      {"C:\\", "C:\\", "", ""},
      {"C:", "C:", "", ""},
      {"C:b.txt", "C:", "b.txt", ".txt"},
      {"\\\\server\\share\\x.y", "\\\\server\\share\\", "x.y", ".y"},
      {"\\\\server\\share", "\\\\server\\share", "share", ""},
      {"\\a", "\\", "a", ""},
      {"a\\\\b", "a", "b", ""},
      {"b", ".", "b", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a\\b.tar.gz", "a", "b.tar.gz", ".gz"},
      {"a.", ".", "a.", "."},
      {"", ".", "", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(path::dirname(test.path), test.dirname) << test.path;
    EXPECT_EQ(path::basename(test.path), test.basename) << test.path;
    EXPECT_EQ(path::extname(test.path), test.extname) << test.path;
  }
  EXPECT_EQ(path::basename("C:\\x\\y.txt", ".txt"), "y");
  // A suffix equal to the whole name is not removed, since that would leave an empty name.
  EXPECT_EQ(path::basename("C:\\x\\.txt", ".txt"), ".txt");
}

TEST(WindowsPath, StaysInsideTable) {
  // What counts is the depth along the way, not just where the path ends: "a/../../b" goes to 1,
  // 0, then -1 and is refused, while "a\\..\\b" never falls below 0. Rooted paths, a colon
  // anywhere (a drive or a stream) and names ending in a dot are refused too. The empty path stays
  // at the folder itself and passes.
  const std::pair<const char*, bool> cases[] = {
      {"a\\b", true},
      {"a/b", true},
      {"a\\..\\b", true},
      {".\\a", true},
      {"", true},
      {"thư mục\\x.txt", true},
      {"..\\a", false},
      {"a/../../b", false},
      {"a\\.\\..\\..", false},
      {"C:\\x", false},
      {"C:x", false},
      {"\\x", false},
      {"/x", false},
      {"\\\\server\\share", false},
      {"a\\b:stream", false},
      {"a\\.. \\..\\x", false},  // Windows trims the spaces: a climb
      {"a\\...", false},
      {"x.", false},
  };
  for (const auto& [input, inside] : cases) {
    EXPECT_EQ(path::stays_inside(input), inside) << input;
  }
}

}  // namespace
