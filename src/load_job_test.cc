/*
 * Loads format texts from a fake host and compares the blocks, the returned flag and the console
 * output with what is expected. Expected blocks are given as raw lines and parsed by parsed_job,
 * so these tests cover how lines are sorted into blocks rather than what an edit line means.
 */
#include "load_job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"
#include "testing/raw_job.h"
#include "job.h"

namespace morv {
namespace {

// Each edit line is loaded as its raw line (line feed kept) parses.
void expect_loaded(const std::vector<FileBlock>& loaded,
                   const std::vector<RawBlock>& raw, const std::string& format) {
  EXPECT_EQ(describe(loaded), describe(parsed_job(raw))) << format;
}

TEST(LoadJob, ReturnsTheBlocks) {
  struct Case {
    std::string format;
    // For the path rule, the header "~c:\x.bat" with its line feed has 10 characters; the loader
    // keeps 7 from the second on, which gives "c:\x.ba". A header of fewer than 3 characters gives
    // an empty path.
    std::vector<RawBlock> blocks;
  } cases[] = {
      {"~c:\\autoexec.bat~\necho on ^ echo off\n#end\n",
       {{"c:\\autoexec.bat", {"echo on ^ echo off\n"}}}},
      // lines before the first header are skipped, end marker included
      {"#end\nnoise\n~a~\n#end\n", {{"a", {}}}},
      // comments take no row; blank lines do; carriage returns vanish
      {"~a~\r\n# note\r\n\r\n   \r\n #end\r\n#END\r\n",
       {{"a", {"\n", "   \n", " #end\n"}}}},
      // the path rule drops the last two characters, whatever they are
      {"~c:\\x.bat\n~ c:\\y ~\n~c:\\z~ \n~~\n~\n#end",
       {{"c:\\x.ba", {}}, {" c:\\y ", {}}, {"c:\\z~", {}}, {"", {}}, {"", {}}}},
      // two blocks for the same file stay two
      {"~a~\nx^\n~a~\ny^\n#eNd\x1a", {{"a", {"x^\n"}}, {"a", {"y^\n"}}}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    FakeConsole console;
    host.add_format("job.fmt", c.format);
    std::vector<FileBlock> table;
    // A failed load ends the test here, before its blocks are compared, and shows what the loader
    // printed.
    ASSERT_TRUE(load_job(host, console, "job.fmt", &table)) << c.format << console.stdout_text;
    expect_loaded(table, c.blocks, c.format);
    EXPECT_EQ(console.stdout_text, "");
  }
}

TEST(LoadJob, KeepsLongLinesWhole) {
  std::string longline(5000, 'q');
  FakeHost host;
  FakeConsole console;
  host.add_format("f", "~" + longline + "~\n" + longline + " ^\n#end\n");
  std::vector<FileBlock> table;
  ASSERT_TRUE(load_job(host, console, "f", &table));
  expect_loaded(table, {{longline, {longline + " ^\n"}}}, "long lines");
}

TEST(LoadJob, HoldsTheLimitsOfTheTable) {
  std::string ten, line29, line30;
  // Ten headers fill the job exactly. The loader tests the count before it adds a block, so only
  // the header "~f10~" is refused.
  for (int i = 0; i < 10; ++i) ten += "~f" + std::to_string(i) + "~\n";
  for (int i = 0; i < 29; ++i) line29 += "l" + std::to_string(i) + "\n";
  // The comment is skipped before the count is tested, so "last" is the thirtieth edit line and
  // the one refused.
  line30 = line29 + "# comments do not count\nlast\n";
  struct Case {
    std::string format, out;
  } cases[] = {
      {ten + "#end\n", ""},
      {ten + "~f10~\n#end\n", "\nMore than 10 files in JOB.FMT, aborting!\n"},
      {"~a~\n" + line29 + "# more\n#end\n", ""},
      {"~a~\n" + line30 + "#end\n",
       "\nMore than 29 edit lines for a in JOB.FMT, aborting!\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    FakeConsole console;
    host.add_format("job.fmt", c.format);
    std::vector<FileBlock> table;
    // The expected output doubles as the expected result: a load succeeds exactly when no message
    // is due.
    EXPECT_EQ(load_job(host, console, "job.fmt", &table), c.out.empty());
    EXPECT_EQ(console.stdout_text, c.out);
  }
}

TEST(LoadJob, ReportsAReadErrorAsSuch) {
  FakeHost fake;
  FakeConsole console;
  fake.add_format("job.fmt", "~a~\n#end\n");
  FaultHost host(fake);
  host.fail(FaultHost::read, 1, EIO);
  std::vector<FileBlock> table;
  EXPECT_FALSE(load_job(host, console, "job.fmt", &table));
  EXPECT_EQ(console.stderr_text, "Unable to read text file.: Input/output error\n");
  // After a read error the loader returns without calling fail, so no message about a missing
  // header or '#end' follows on the output stream.
  EXPECT_EQ(console.stdout_text, "");
}

}  // namespace
}  // namespace morv
