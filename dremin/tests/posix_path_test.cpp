// Path arithmetic that the path facility offers to pages.
#include <gtest/gtest.h>

#include "core/posix_path.hpp"

namespace {

namespace path = dremin::posix_path;

TEST(PosixPath, NormalizeTable) {
  // Repeated slashes collapse to one and a trailing slash survives, so "//a//b/" gives "/a/b/". A
  // ".." at the root is dropped, while a relative path that runs out of names keeps it: in
  // "a/../.." the first ".." cancels "a" and the second stays. A path that cancels out entirely
  // becomes ".", or "./" when it ended in a slash.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//a//b/", "/a/b/"},
      {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../a/./b", "../a/b"},
      {"a/b/../../", "./"},
      {"thư mục/./x", "thư mục/x"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(path::normalize(input), expected) << input;
  }
}

TEST(PosixPath, JoinResolveAndParts) {
  EXPECT_EQ(path::join({"a", "", "b/../c", "d/"}), "a/c/d/");
  EXPECT_EQ(path::join({}), ".");
  EXPECT_EQ(path::resolve("/home/lan", {"x", "../y"}), "/home/lan/y");
  // An absolute part discards everything before it, the base included. Unlike join, resolve drops
  // the trailing slash of "a/".
  EXPECT_EQ(path::resolve("/home/lan", {"/etc", "a/"}), "/etc/a");
  EXPECT_EQ(path::resolve("/home/lan", {"/etc", "/usr"}), "/usr");
  EXPECT_EQ(path::resolve("/home/lan", {}), "/home/lan");

  // Only the last dot starts an extension, and a dot that begins the name does not, so ".bashrc"
  // has none while "a." has ".".
  const struct {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
  } parts[] = {
      {"/a/b.txt", "/a", "b.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"b", ".", "b", ""},
      {"/", "/", "", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a/b.tar.gz", "a", "b.tar.gz", ".gz"},
      {"a.", ".", "a.", "."},
      {"", ".", "", ""},
  };
  for (const auto& test : parts) {
    EXPECT_EQ(path::dirname(test.path), test.dirname) << test.path;
    EXPECT_EQ(path::basename(test.path), test.basename) << test.path;
    EXPECT_EQ(path::extname(test.path), test.extname) << test.path;
  }
  EXPECT_EQ(path::basename("/x/y.txt", ".txt"), "y");
  // A suffix that makes up the whole name is not removed.
  EXPECT_EQ(path::basename("/x/.txt", ".txt"), ".txt");
  EXPECT_TRUE(path::is_absolute("/x"));
  EXPECT_FALSE(path::is_absolute("x/"));
}

TEST(PosixPath, StaysInside) {
  // A ".." is allowed as long as an earlier name pays for it: "a/../b" ends at "b", but
  // "a/../../b" climbs one level too far.
  const std::pair<const char*, bool> cases[] = {
      {"a/b", true},   {"a/../b", true},     {"./a", true},   {"", true},
      {"../a", false}, {"a/../../b", false}, {"/etc", false}, {"a/./../..", false},
  };
  for (const auto& [input, inside] : cases) {
    EXPECT_EQ(path::stays_inside(input), inside) << input;
  }
}

}  // namespace
