#include "undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "edit_line.h"
#include "host/host.h"
#include "run_job.h"
#include "run_record.h"
#include "testing/fake_console.h"
#include "testing/heap_peak.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace morv {
namespace {

#ifndef _WIN32
// The undo streams each copy into its rewrite: what it holds at once does
// not grow with the file it puts back. (On the host's own files: the
// in-memory host holds every file whole.)
TEST(Undo, HoldsNoCopyWhole) {
  char dir[] = "/tmp/morv-undo-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  ASSERT_EQ(setenv("MORV_DRIVE_C", dir, 1), 0);
  const size_t size = 16u << 20;
  {
    std::ofstream big(root + "/big.txt", std::ios::binary);
    std::string line = "a line of the file\n";
    for (size_t n = 0; n < size; n += line.size()) big << line;
    big << "last\n";
  }
  FakeConsole console;
  std::unique_ptr<Host> host = make_native_host(console);
  std::vector<FileBlock> blocks = {{"c:\\big.txt", {parse_edit_line("last ^ final")}}};
  Checksum job = checksum_of("the job");
  host->make_dir("c:\\dos");
  ASSERT_EQ(recorded_run(*host, console, job, blocks), Outcome::done) << console.stdout_text << console.stderr_text;
  RunReport report;
  HeapPeak heap;
  EXPECT_EQ(undo(*host, console, job, blocks, report), Outcome::done) << console.stdout_text << console.stderr_text;
  EXPECT_LT(heap.bytes(), size / 16);
  host.reset();
  unsetenv("MORV_DRIVE_C");
  std::string command = "rm -rf '" + root + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}
#endif

}  // namespace
}  // namespace morv
