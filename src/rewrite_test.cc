#include "rewrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"
#include "command_line.h"

namespace morv {
namespace {

const char old_text[] = "one\r\ntwo\r\n";
const char new_text[] = "two\r\n";

struct Inject {
  FaultHost::Call call;
  const char* file;
  int nth, err;
};

struct Case {
  std::vector<Inject> faults;
  std::string stderr_text, stdout_tail;
  int status;
  const char* target;  // what the target holds afterwards
  bool temp_left;
};

// One delete edit line on c:\a.txt, with chosen calls failing.
TEST(Rewrite, EveryFailureLeavesTheTargetWholeAndIsReported) {
  using H = FaultHost;
  const std::string name = "\nFilename - ";
  const Case cases[] = {
      {{}, "", "backup0\n", exit_ok, new_text, false},
      {{{H::open, "temp.ffp", 1, EACCES}},
       "Unable to open temp file.: Permission denied\n", name + "temp.ffp\n",
       exit_failures, old_text, false},
      {{{H::read, "c:\\a.txt", 3, EIO}},  // the backup copy read it twice
       "Unable to read text file.: Input/output error\n", name + "c:\\a.txt\n",
       exit_failures, old_text, false},
      {{{H::write, "temp.ffp", 1, ENOSPC}},
       "Unable to write temp file.: No space left on device\n",
       name + "temp.ffp\n", exit_failures, old_text, false},
      {{{H::sync, "temp.ffp", 1, EIO}},
       "Unable to write temp file.: Input/output error\n", name + "temp.ffp\n",
       exit_failures, old_text, false},
      {{{H::close, "temp.ffp", 1, EIO}},
       "Unable to write temp file.: Input/output error\n", name + "temp.ffp\n",
       exit_failures, old_text, false},
      {{{H::rename, "temp.ffp -> c:\\a.txt", 1, EXDEV}},
       "Rename Error!: Invalid cross-device link\n",
       "Unable to rename 'temp.ffp' to c:\\a.txt\n", exit_failures, old_text,
       true},
      // A "temp.ffp" that cannot be removed after a failed write stays; the
      // target does not change.
      {{{H::write, "temp.ffp", 1, ENOSPC}, {H::remove, "temp.ffp", 1, EACCES}},
       "Unable to write temp file.: No space left on device\n",
       name + "temp.ffp\n", exit_failures, old_text, true},
      // The new text is in the target's place, but its name is not yet
      // safe on the disk: the edit line counts as failed.
      {{{H::syncdir, "c:\\a.txt", 1, EIO}},
       "Unable to write temp file.: Input/output error\n", name + "temp.ffp\n",
       exit_failures, new_text, false},
      // The target cannot be opened for its rewrite: the run ends.
      {{{H::open, "c:\\a.txt", 2, ENOENT}},
       "Unable to open text file.: No such file or directory\n",
       name + "c:\\a.txt\n", exit_fatal, old_text, false},
      // The backup copy fails: the run ends before any edit.
      {{{H::read, "c:\\a.txt", 1, EIO}},
       "Unable to read file for backup.: Input/output error\n",
       "Problem file: c:\\a.txt", exit_fatal, old_text, false},
      {{{H::sync, "c:\\dos\\backup\\backup0.$$$", 1, EIO}},
       "Unable to write file for backup.: Input/output error\n",
       "Problem file: c:\\dos\\backup\\backup0", exit_fatal, old_text, false},
      // The copy is in place, its name not safe on the disk: fatal, before
      // any edit.
      {{{H::syncdir, "c:\\dos\\backup\\backup0", 1, EIO}},
       "Unable to write file for backup.: Input/output error\n",
       "Problem file: c:\\dos\\backup\\backup0", exit_fatal, old_text, false},
  };
  for (const Case& c : cases) {
    FakeHost fake;
    FakeConsole console;
    fake.add_dir("c:\\dos");
    fake.add_file("c:\\a.txt", old_text);
    fake.add_format("job.fmt", "~c:\\a.txt~\none ^\n#end\n");
    FaultHost host(fake);
    std::string label;
    for (const Inject& f : c.faults) {
      host.fail_on(f.call, f.file, f.nth, f.err);
      label += std::string(FaultHost::name(f.call)) + " " + f.file + "; ";
    }
    EXPECT_EQ(morv_main(host, console, {"job.fmt"}), c.status) << label;
    EXPECT_EQ(console.stderr_text, c.stderr_text) << label;
    EXPECT_EQ(fake.contents("c:\\a.txt"), c.target) << label;
    EXPECT_EQ(fake.exists("c:\\temp.ffp"), c.temp_left) << label;
    const std::string& out = console.stdout_text;
    size_t tail = std::min(out.size(), c.stdout_tail.size());
    EXPECT_EQ(out.substr(out.size() - tail), c.stdout_tail) << label;
  }
}

}  // namespace
}  // namespace morv
