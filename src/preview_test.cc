#include "preview.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/raw_job.h"

namespace morv {
namespace {

// A target's diff starts from its bytes on the disk, also where the run
// has written the file before the target's first block: a backup copy of
// an earlier block, made a target, is shown from the copy on the disk, not
// from what the run wrote there nor from the copy of it the block makes.
TEST(Preview, TargetTheRunWroteBeforeIsShownFromTheDisk) {
  FakeHost host;
  FakeConsole console;
  host.add_dir("c:\\dos");
  host.add_dir("c:\\dos\\backup");
  host.add_file("c:\\t.txt", "a\r\n");
  host.add_file("c:\\dos\\backup\\backup0", "old\r\n");
  std::string untouched = host.listing();
  Outcome run = preview(host, console,
                        parsed_job({{"c:\\t.txt", {"a ^ b\n"}},
                                    {"c:\\dos\\backup\\backup0", {"a ^ z\n"}}}),
                        false);
  EXPECT_EQ(run, Outcome::done);
  EXPECT_EQ(console.stdout_text,
            "--- c:\\t.txt\tC:\\T.TXT\n+++ c:\\t.txt\tC:\\T.TXT\n"
            "@@ -1 +1 @@\n-a\n+b\n"
            "--- c:\\dos\\backup\\backup0\tC:\\DOS\\BACKUP\\BACKUP0\n"
            "+++ c:\\dos\\backup\\backup0\tC:\\DOS\\BACKUP\\BACKUP0\n"
            "@@ -1 +1 @@\n-old\n+z\n"
            "morv: 2 files would change; 0 edit lines changed nothing\n");
  EXPECT_EQ(host.listing(), untouched);
}

}  // namespace
}  // namespace morv
