/*
 * Checks how drive variables and a start directory become drives, and how DOS paths resolve to
 * host paths, on a real directory tree made for each test. The fixture feeds PosixDrives a map in
 * place of the environment and cuts the tree's root from the results, so expected paths are short.
 */
#include "host/posix/posix_drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <map>
#include <string>

namespace morv {
namespace {

// A scratch directory tree, removed at the end.
class Tree : public ::testing::Test {
 protected:
  // The root is stored with its links resolved, because PosixDrives keeps canonical roots and
  // resolve() below compares by prefix. Parents come before children in the list, as mkdir makes
  // one level at a time. The two config files need a file system that tells case apart.
  void SetUp() override {
    char tmpl[] = "/tmp/morv-drives-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(tmpl, real), nullptr);
    root_ = real;
    for (const char* d : {"c", "c/DOS", "c/dos2", "c/sub", "c/sub/deep", "d", "d/Mixed"})
      mkdir((root_ + "/" + d).c_str(), 0755);
    std::ofstream(root_ + "/c/AUTOEXEC.BAT") << "x";
    std::ofstream(root_ + "/c/Config.Sys") << "x";
    std::ofstream(root_ + "/c/config.SYS") << "x";  // byte order picks "Config.Sys"
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // A name not in the map gives null, which differs from an empty value: only an unset C defaults
  // to the start directory. The variables are read in the constructor alone, so a later call may
  // replace env_ without changing drives already made.
  PosixDrives drives(std::map<std::string, std::string> env, const std::string& start) {
    env_ = std::move(env);
    return PosixDrives(
        [this](const char* name) -> const char* {
          auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        root_ + "/" + start);
  }

  // A path outside the tree is returned whole, so it shows up in a failed comparison.
  std::string resolve(const PosixDrives& d, const std::string& path) {
    std::string host;
    int err = d.resolve(path, &host);
    if (err) return "error " + std::to_string(err);
    return host.compare(0, root_.size(), root_) == 0 ? host.substr(root_.size()) : host;
  }

  std::string root_;
  std::map<std::string, std::string> env_;
};

TEST_F(Tree, ResolvesDosPaths) {
  PosixDrives d = drives({{"MORV_DRIVE_C", root_ + "/c"}, {"MORV_DRIVE_D", "d"}}, "");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"c:\\autoexec.bat", "/c/AUTOEXEC.BAT"},
      {"C:/AUTOEXEC.BAT", "/c/AUTOEXEC.BAT"},
      {"c:\\config.sys", "/c/Config.Sys"},
      {"c:\\config.SYS", "/c/config.SYS"},  // the exact spelling first
      {"c:\\dos\\backup\\backup0", "/c/DOS/backup/backup0"},  // new names as written
      {"c:\\\\.\\dos\\.\\x", "/c/DOS/x"},
      {"c:\\..\\..\\autoexec.bat", "/c/AUTOEXEC.BAT"},  // never above the root
      {"c:\\sub\\deep\\..\\..\\dos", "/c/DOS"},
      {"d:\\mixed\\new", "/d/Mixed/new"},
      {"d:", "/d"},
      {"e:\\x", "error " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(d, c.dos), c.host) << c.dos;
}

TEST_F(Tree, StartsOnTheDriveThatHoldsTheStartDirectory) {
  // Relative values are taken from the start directory. C (the start
  // directory) and E tie as the deepest roots: the earlier letter wins.
  PosixDrives d = drives({{"MORV_DRIVE_E", "."}, {"MORV_DRIVE_F", ".."}}, "c/sub");
  // Drives count from A as 0, so 2 is C.
  EXPECT_EQ(d.get_drive(), 2);
  EXPECT_EQ(resolve(d, "temp.ffp"), "/c/sub/temp.ffp");
  EXPECT_EQ(resolve(d, "c:temp.ffp"), "/c/sub/temp.ffp");  // C is the start directory too
  // F's root is c, which holds the start directory too, but only the start drive gets a current
  // directory. The name is therefore taken from F's root and not from sub.
  EXPECT_EQ(resolve(d, "f:deep"), "/c/deep");

  // The root is two levels above the start directory, so the current directory on C becomes sub,
  // deep.
  PosixDrives below = drives({{"MORV_DRIVE_C", "../.."}}, "c/sub/deep");
  EXPECT_EQ(below.get_drive(), 2);
  EXPECT_EQ(resolve(below, "temp.ffp"), "/c/sub/deep/temp.ffp");
  // Nothing of this name is in sub/deep, so it stays as written; the next two paths reach the root
  // and find the file there.
  EXPECT_EQ(resolve(below, "config.sys"), "/c/sub/deep/config.sys");
  EXPECT_EQ(resolve(below, "\\config.sys"), "/c/Config.Sys");
  EXPECT_EQ(resolve(below, "..\\..\\config.sys"), "/c/Config.Sys");
}

TEST_F(Tree, SetsOnlyDrivesThatExist) {
  PosixDrives d = drives({{"MORV_DRIVE_C", root_ + "/c"}, {"MORV_DRIVE_D", "nowhere"}}, "d");
  EXPECT_EQ(d.get_drive(), 2);  // the start directory is on no drive
  EXPECT_EQ(resolve(d, "x"), "/c/x");
  // 3 is D, whose directory is missing; the others are outside 0 to 25. Each leaves the current
  // drive as it was.
  for (int n : {3, -1, 26, 99}) {
    d.set_drive(n);
    EXPECT_EQ(d.get_drive(), 2);
  }
  // C is set, though to a missing directory, so the default does not step in and no drive exists.
  PosixDrives none = drives({{"MORV_DRIVE_C", "nowhere"}}, "");
  EXPECT_EQ(none.get_drive(), -1);
  EXPECT_EQ(resolve(none, "x"), "error " + std::to_string(ENOENT));
  // An empty value also keeps C from defaulting. No root holds the start directory, so the first
  // drive that exists is taken: Q, number 16.
  PosixDrives other = drives({{"MORV_DRIVE_C", ""}, {"MORV_DRIVE_Q", root_ + "/d"}}, "c");
  EXPECT_EQ(other.get_drive(), 16);
}

}  // namespace
}  // namespace morv
