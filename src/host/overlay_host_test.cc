/*
 * Runs one job twice for each row of a table, over the overlay of one fake host and directly on
 * another set up alike, and compares the outcomes, the console text and what the listed paths
 * hold. A third host with the same setup is never run on, and shows what the host under the
 * overlay must still hold. Both sides are read back as text and mode in one string, so one
 * comparison covers both. The second test calls the overlay without a job, first for the errors it
 * answers, then for a chain of changes that build on each other.
 */
#include "host/overlay_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "job.h"
#include "run_job.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/raw_job.h"

namespace morv {
namespace {

// Leaves the backup reports out, as a preview does.
class QuietReport : public RunReport {
  // The real run does print these reports, so without_backup_reports takes them out of its text
  // before the two are compared.
  void backed_up(Console&, const std::string&, const std::string&) override {}
};

struct Case {
  const char* name;
  std::function<void(FakeHost&)> setup;
  std::vector<RawBlock> blocks;
  // Every file either run may have written or removed.
  std::vector<std::string> paths;
};

// What a path holds on a host, or "<none>".
std::string held_by(FakeHost& host, const std::string& path) {
  // The mode is printed in decimal: a file "x\n" with mode 0444 gives "x\n|292". The overload for
  // the overlay must build the same form, as the two results are compared with each other.
  return host.exists(path) ? host.contents(path) + "|" + std::to_string(host.mode(path))
                           : "<none>";
}

// held() is asked by host path, so the DOS path is translated first. A path the overlay does not
// hold is read from the host below it, and null bytes stand for a deleted file.
std::string held_by(OverlayHost& overlay, FakeHost& under, const std::string& path) {
  std::string host_path;
  std::shared_ptr<const std::string> bytes;
  overlay.host_path(path, &host_path);
  if (!overlay.held(host_path, &bytes)) return held_by(under, path);
  if (!bytes) return "<none>";
  PathInfo info;
  // held() gives only the text, so the mode comes from inspect().
  overlay.inspect(path, &info);
  return *bytes + "|" + std::to_string(info.stat.mode);
}

// Cuts from the last newline and space before the phrase through the newline that ends its line:
// "A\n x has been backed up to y\nB" becomes "AB". Both newlines go, since they belong to the
// report. A report needs both of them around it, and each pass removes the phrase it found, so the
// loop ends.
std::string without_backup_reports(std::string text) {
  for (size_t at; (at = text.find(" has been backed up to ")) != std::string::npos;) {
    size_t begin = text.rfind("\n ", at);
    text.erase(begin, text.find('\n', at) + 1 - begin);
  }
  return text;
}

// The backup copies the rows look for lie below this directory; the row without it tests a run
// that does not find it.
void with_dos(FakeHost& host) { host.add_dir("c:\\dos"); }

// The same job over the overlay of one host and for real on a copy of it:
// the same reports and outcome, the overlay holding what the real run
// wrote, and the host under the overlay as it was.
TEST(OverlayHost, RunsAsTheRealHostWithoutChangingIt) {
  const Case cases[] = {
      {"edits and a stale temp file",
       [](FakeHost& h) {
         with_dos(h);
         h.add_file("c:\\a.txt", "echo on\nmouse.com\n");
         h.add_file("c:\\temp.ffp", "stale", 0600);
       },
       {{"c:\\a.txt", {"echo on ^ echo off\n", "mouse.com ^\n"}}},
       {"c:\\a.txt", "c:\\temp.ffp", "c:\\dos\\backup\\backup0"}},
      {"read-only target",
       [](FakeHost& h) {
         with_dos(h);
         h.add_file("c:\\a.txt", "x\n", 0444);
       },
       {{"c:\\a.txt", {"x ^\n"}}},
       {"c:\\a.txt", "c:\\temp.ffp", "c:\\dos\\backup\\backup0"}},
      {"temp file that is a directory",
       [](FakeHost& h) {
         with_dos(h);
         h.add_dir("c:\\temp.ffp");
         h.add_file("c:\\a.txt", "x\n");
       },
       {{"c:\\a.txt", {"x ^\n"}}},
       {"c:\\a.txt", "c:\\dos\\backup\\backup0"}},
      {"no dos directory", [](FakeHost& h) { h.add_file("c:\\a.txt", "x\n"); },
       {{"c:\\a.txt", {"x ^\n"}}},
       {"c:\\a.txt", "c:\\dos\\backup\\backup0"}},
      {"read-only backup copy",
       [](FakeHost& h) {
         with_dos(h);
         h.add_dir("c:\\dos\\backup");
         // The mode 0444 puts a read-only file at the name the first backup copy takes.
         h.add_file("c:\\dos\\backup\\backup0", "old", 0444);
         h.add_file("c:\\a.txt", "x\n");
       },
       {{"c:\\a.txt", {"x ^\n"}}},
       {"c:\\a.txt", "c:\\dos\\backup\\backup0"}},
      {"target that is the temp file",
       [](FakeHost& h) {
         with_dos(h);
         // The job spells this name in capitals, so the row also needs both spellings to lead to
         // one file.
         h.add_file("c:\\temp.ffp", "a\nb\n");
       },
       {{"c:\\TEMP.FFP", {"a ^\n"}}},
       {"c:\\temp.ffp", "c:\\dos\\backup\\backup0"}},
      {"target that is its own backup copy",
       [](FakeHost& h) {
         with_dos(h);
         h.add_dir("c:\\dos\\backup");
         h.add_file("c:\\dos\\backup\\backup0", "x\n");
       },
       {{"c:\\dos\\backup\\backup0", {"x ^\n"}}},
       {"c:\\dos\\backup\\backup0"}},
      {"one target in two blocks, then a missing one",
       [](FakeHost& h) {
         with_dos(h);
         // The blocks below spell this file in two cases, so the second must meet what the first
         // one wrote, in the overlay as on the real host.
         h.add_file("c:\\a.txt", "a\nb\n");
       },
       {{"c:\\a.txt", {"a ^ one\n"}}, {"C:\\A.TXT", {"b ^\n"}}, {"c:\\gone", {"x ^\n"}}},
       {"c:\\a.txt", "c:\\dos\\backup\\backup0", "c:\\dos\\backup\\backup1",
        "c:\\dos\\backup\\backup2"}},
  };
  for (const Case& c : cases) {
    // Declared before the overlay, which works through a reference to under and so must not
    // outlive it.
    FakeHost real, under, untouched;
    FakeConsole real_console, overlay_console;
    c.setup(real);
    c.setup(under);
    c.setup(untouched);
    RunReport report;
    QuietReport quiet;
    // A new overlay for each row, so no entry is carried over from the row before.
    OverlayHost overlay(under);
    std::vector<FileBlock> job = parsed_job(c.blocks);
    Outcome real_outcome = run_job(real, real_console, job, report);
    EXPECT_EQ(run_job(overlay, overlay_console, job, quiet), real_outcome) << c.name;
    EXPECT_EQ(overlay_console.stderr_text, real_console.stderr_text) << c.name;
    // Only the real text is stripped: QuietReport never wrote the reports to the other console.
    EXPECT_EQ(overlay_console.stdout_text, without_backup_reports(real_console.stdout_text))
        << c.name;
    for (const std::string& path : c.paths) {
      // The first check finds a change the overlay missed or made differently, the second one that
      // leaked through to the host below.
      EXPECT_EQ(held_by(overlay, under, path), held_by(real, path)) << c.name << " " << path;
      EXPECT_EQ(held_by(under, path), held_by(untouched, path)) << c.name << " " << path;
    }
  }
}

TEST(OverlayHost, AnswersAsTheRealHost) {
  FakeHost under;
  under.add_dir("c:\\dir");
  under.add_file("c:\\ro.txt", "r", 0444);
  under.add_file("c:\\rw.txt", "w", 0644);
  OverlayHost overlay(under);
  std::unique_ptr<HostFile> file;
  FileStat like;
  // Four ways a temp file cannot be opened: the name is a directory, the file is read-only, the
  // parent is missing, the parent is a file.
  EXPECT_EQ(overlay.open_write("c:\\dir", like, WriteMode::locked_temp, &file), EISDIR);
  EXPECT_EQ(overlay.open_write("c:\\ro.txt", like, WriteMode::locked_temp, &file), EACCES);
  EXPECT_EQ(overlay.open_write("c:\\nodir\\x", like, WriteMode::locked_temp, &file), ENOENT);
  EXPECT_EQ(overlay.open_write("c:\\rw.txt\\x", like, WriteMode::locked_temp, &file), ENOTDIR);
  EXPECT_EQ(overlay.make_dir("c:\\dir"), EEXIST);
  EXPECT_EQ(overlay.make_dir("c:\\nodir\\sub"), ENOENT);
  EXPECT_EQ(overlay.remove_file("c:\\ro.txt"), EACCES);
  EXPECT_EQ(overlay.remove_file("c:\\none"), ENOENT);
  // Here the source exists and the read-only target refuses; in the next call the target could be
  // made but the source is missing.
  EXPECT_EQ(overlay.replace_file("c:\\rw.txt", "c:\\ro.txt", LinkAtPlace::followed), EACCES);
  EXPECT_EQ(overlay.replace_file("c:\\none", "c:\\new.txt", LinkAtPlace::followed), ENOENT);

  // What the overlay has made answers as the disk would, and stays in it.
  ASSERT_EQ(overlay.make_dir("c:\\dir\\sub"), 0);
  // Another spelling of a directory that exists only in the overlay must find the same entry.
  EXPECT_EQ(overlay.make_dir("c:\\DIR\\SUB"), EEXIST);
  ASSERT_EQ(overlay.open_write("c:\\dir\\sub\\n.txt", like, WriteMode::locked_temp, &file), 0);
  ASSERT_EQ(file->write("new", 3), 0);
  // Lets go of the write handle before the file is moved.
  file.reset();
  ASSERT_EQ(overlay.replace_file("c:\\dir\\sub\\n.txt", "c:\\rw.txt", LinkAtPlace::followed), 0);
  ASSERT_EQ(overlay.open_read("c:\\RW.TXT", &file), 0);
  std::string bytes;
  ASSERT_EQ(read_all(*file, &bytes), 0);
  EXPECT_EQ(bytes, "new");
  // The replace moved the file, so its old name is gone although its text is now read under the
  // new one.
  EXPECT_EQ(overlay.open_read("c:\\dir\\sub\\n.txt", &file), ENOENT);
  EXPECT_EQ(overlay.remove_file("c:\\rw.txt"), 0);
  // The host below still has this file: the overlay must remember the removal and not fall back to
  // the disk.
  EXPECT_EQ(overlay.open_read("c:\\rw.txt", &file), ENOENT);
  EXPECT_EQ(under.contents("c:\\rw.txt"), "w");
  EXPECT_FALSE(under.exists("c:\\dir\\sub"));
}

}  // namespace
}  // namespace morv
