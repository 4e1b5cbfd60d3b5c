/*
 * Runs a table of paths through parsing and then resolution, checking the drive and the names
 * below its root against one fixed current directory.
 */
#include "host/drive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morv {
namespace {

using Names = std::vector<std::string>;

TEST(DosPath, ParsesDriveNamesAndClampsAtTheRoot) {
  const Names cwd = {"SUB", "DIR"};
  struct Case {
    const char* path;
    int drive;
    Names below;
  } cases[] = {
      {"c:\\config.sys", 2, {"config.sys"}},
      {"D:/a//b/./c", 3, {"a", "b", "c"}},
      {"c:config.sys", 2, {"SUB", "DIR", "config.sys"}},  // relative
      {"config.sys", 1, {"SUB", "DIR", "config.sys"}},    // current drive B
      {"..\\x", 1, {"SUB", "x"}},
      {"c:\\..\\..\\x", 2, {"x"}},  // ".." at the root stays there
      {"\\a\\..\\..\\..", 1, {}},
      {"z:", 25, {"SUB", "DIR"}},
      {"1:\\x", 1, {"SUB", "DIR", "1:", "x"}},  // no drive prefix
      {"", 1, {"SUB", "DIR"}},
  };
  for (const Case& c : cases) {
    // B (1) is the current drive, so a path without a prefix must give 1; "z:" gives 25 but, being
    // relative, still resolves to cwd itself.
    DosPath p = parse_dos_path(c.path, 1);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(names_below_root(p, cwd), c.below) << c.path;
  }
}

}  // namespace
}  // namespace morv
