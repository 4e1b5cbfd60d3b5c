#include "host/file_replacement.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/fake_host.h"
#include "testing/fault_host.h"

namespace morv {
namespace {

// One replacement of c:\dir\place by c:\dir\new, each of its host calls
// failed in turn, under both rules of what a failed rename leaves.
struct Case {
  FaultHost::Call call;
  const char* file;  // as the fault host names it
  ReplaceStep step;
  bool keep_after_failed_rename;
  const char* place;  // what the place holds afterwards
  bool new_left;      // c:\dir\new is still there
};

TEST(FileReplacement, EachFailureEndsAtItsStepAndLeavesWhatItsRulesSay) {
  using H = FaultHost;
  using S = ReplaceStep;
  const char* rename = "C:\\DIR\\NEW -> C:\\DIR\\PLACE";
  const Case cases[] = {
      {H::kinds, "", S::none, false, "new", false},
      {H::open, "C:\\DIR\\NEW", S::open, false, "old", false},
      {H::write, "C:\\DIR\\NEW", S::write, true, "old", false},
      {H::sync, "C:\\DIR\\NEW", S::write, true, "old", false},
      {H::close, "C:\\DIR\\NEW", S::write, true, "old", false},
      {H::rename, rename, S::rename, false, "old", false},
      {H::rename, rename, S::rename, true, "old", true},
      {H::syncdir, "C:\\DIR\\PLACE", S::sync_dir, false, "new", false},
      {H::syncdir, "C:\\DIR", S::sync_dir, false, "new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call == H::kinds ? "none" : FaultHost::name(c.call)) + " " + c.file);
    FakeHost fake;
    fake.add_dir("C:\\DIR");
    fake.add_file("C:\\DIR\\PLACE", "old");
    fake.add_file("C:\\DIR\\NEW", "left by an earlier run");
    FaultHost host(fake);
    if (c.call != H::kinds) host.fail_on(c.call, c.file, 1, EIO);
    ReplaceRules rules;
    rules.keep_after_failed_rename = c.keep_after_failed_rename;
    rules.also_sync = "C:\\DIR";
    FileReplacement replacement(host, "C:\\DIR\\NEW", rules);
    int err = replacement.open(FileStat());
    if (err == 0) err = replacement.commit("C:\\DIR\\PLACE",
                                           replacement.file().write("new", 3));
    EXPECT_EQ(err, c.step == S::none ? 0 : EIO);
    EXPECT_EQ(replacement.failed_step(), c.step);
    EXPECT_EQ(fake.contents("C:\\DIR\\PLACE"), c.place);
    // A new file is never one that was there: the old one's bytes are gone
    // whatever failed after the open.
    EXPECT_EQ(fake.exists("C:\\DIR\\NEW"), c.new_left || c.step == S::open);
    if (c.new_left) {
      EXPECT_EQ(fake.contents("C:\\DIR\\NEW"), "new");
    }
  }
}

// A replacement given up, or dropped unfinished, leaves nothing.
TEST(FileReplacement, OneNeverCommittedLeavesNothing) {
  FakeHost fake;
  fake.add_file("C:\\PLACE", "old");
  {
    FileReplacement replacement(fake, "C:\\NEW", ReplaceRules());
    ASSERT_EQ(replacement.open(FileStat()), 0);
    replacement.file().write("half", 4);
  }
  EXPECT_FALSE(fake.exists("C:\\NEW"));
  EXPECT_EQ(fake.contents("C:\\PLACE"), "old");
}

}  // namespace
}  // namespace morv
