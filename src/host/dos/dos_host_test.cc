#include "host/dos/dos_host.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/dos/dos_calls.h"
#include "load_job.h"
#include "run_job.h"
#include "testing/fake_console.h"
#include "testing/fake_dos.h"

namespace morv {
namespace {

using fake_dos::entries;
using fake_dos::Entry;
using fake_dos::log;

class DosHostTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_dos::reset(); }

  static void put(const std::string& name, const std::string& data,
                  uint16_t attributes = 0) {
    entries[name] = Entry{data, attributes, false};
  }
  FileStat stat_of(const std::string& path) {
    std::unique_ptr<HostFile> file;
    EXPECT_EQ(host.open_read(path, &file), 0);
    return file ? file->stat() : FileStat();
  }

  DosHost host;
};

// DOS cannot rename over a file: the target is deleted first, so every
// reason to refuse must be found before the delete.
TEST_F(DosHostTest, ReplaceRefusesBeforeItDeletes) {
  struct Refusal {
    const char* what;
    const char* target;
    uint16_t attributes;
    int err;
  } refusals[] = {
      {"read-only target", "C:\\T.TXT", dos::attribute_read_only, EACCES},
      {"target on another drive", "D:\\T.TXT", 0, EXDEV},
      {"directory in the target's place", "C:\\T.TXT", dos::attribute_directory, EISDIR},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    fake_dos::reset();
    put("C:\\TEMP.FFP", "new");
    put(r.target, "old", r.attributes);
    EXPECT_EQ(host.replace_file("temp.ffp", r.target, LinkAtPlace::followed), r.err);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(entries[r.target].data, "old");
    EXPECT_EQ(entries["C:\\TEMP.FFP"].data, "new");
  }
}

TEST_F(DosHostTest, ReplacePutsTheTargetAsideThenRenamesThenDeletes) {
  put("C:\\TEMP.FFP", "new");
  put("C:\\DOS\\T.TXT", "old");
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\dos\\t.txt", LinkAtPlace::followed), 0);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "rename C:\\DOS\\T.TXT -> C:\\DOS\\TEMP.OLD",
                     "rename C:\\TEMP.FFP -> C:\\DOS\\T.TXT",
                     "delete C:\\DOS\\TEMP.OLD"}));
  EXPECT_EQ(entries["C:\\DOS\\T.TXT"].data, "new");
  EXPECT_EQ(entries.count("C:\\TEMP.FFP"), 0u);
  EXPECT_EQ(entries.count("C:\\DOS\\TEMP.OLD"), 0u);
  // A target that is not there yet is only renamed to.
  put("C:\\TEMP.FFP", "newer");
  log.clear();
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\u.txt", LinkAtPlace::followed), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"rename C:\\TEMP.FFP -> C:\\U.TXT"}));
  // A target called TEMP.OLD is put aside under another name.
  put("C:\\TEMP.FFP", "new");
  put("C:\\TEMP.OLD", "old");
  log.clear();
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\temp.old", LinkAtPlace::followed), 0);
  EXPECT_EQ(log[0], "rename C:\\TEMP.OLD -> C:\\TEMP.OL$");
  EXPECT_EQ(entries["C:\\TEMP.OLD"].data, "new");
}

// Whichever call of a replace fails, as a critical error answered Fail
// fails it, the target's name holds a complete text: the old one when the
// replace reports the failure, the new one when it does not. Nothing is
// lost: the new text stays where it was written until it is in place.
TEST_F(DosHostTest, ReplaceThatFailsAtAnyCallKeepsACompleteTarget) {
  // The rename aside, the rename into place, the delete of the old text.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    fake_dos::reset();
    put("C:\\TEMP.FFP", "new");
    put("C:\\GAMES", "", dos::attribute_directory);
    put("C:\\GAMES\\SETUP.INI", "old", dos::attribute_hidden);
    fake_dos::fail_countdown = n;
    int err = host.replace_file("temp.ffp", "c:\\games\\setup.ini", LinkAtPlace::followed);
    ASSERT_EQ(entries.count("C:\\GAMES\\SETUP.INI"), 1u);
    if (err != 0) {
      EXPECT_EQ(entries["C:\\GAMES\\SETUP.INI"].data, "old");
      EXPECT_EQ(entries["C:\\GAMES\\SETUP.INI"].attributes, dos::attribute_hidden);
      EXPECT_EQ(entries["C:\\TEMP.FFP"].data, "new");
      EXPECT_EQ(entries.count("C:\\GAMES\\TEMP.OLD"), 0u);
    } else {
      EXPECT_EQ(entries["C:\\GAMES\\SETUP.INI"].data, "new");
      EXPECT_EQ(entries.count("C:\\TEMP.FFP"), 0u);
    }
  }
  // The last case: the old text could not be deleted once the new one was
  // in place. The next replace in that directory deletes it first.
  EXPECT_EQ(entries["C:\\GAMES\\TEMP.OLD"].data, "old");
  put("C:\\TEMP.FFP", "newer");
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\games\\setup.ini", LinkAtPlace::followed), 0);
  EXPECT_EQ(entries["C:\\GAMES\\SETUP.INI"].data, "newer");
  EXPECT_EQ(entries.count("C:\\GAMES\\TEMP.OLD"), 0u);
}

// A TEMP.OLD this run did not leave may hold the only old text of a
// target (a power cut between the two renames): it is never deleted, and
// the replace is refused with nothing changed.
TEST_F(DosHostTest, ReplaceNeverDeletesAnOldTextItDidNotLeave) {
  put("C:\\TEMP.FFP", "new");
  put("C:\\T.TXT", "old");
  put("C:\\TEMP.OLD", "the only copy");
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\t.txt", LinkAtPlace::followed), EEXIST);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(entries["C:\\TEMP.OLD"].data, "the only copy");
  EXPECT_EQ(entries["C:\\T.TXT"].data, "old");
}

// A whole run, a critical error answered Fail at each delete and rename it
// makes in turn: a block of two edit lines (written once, then one by one
// where that fails) over a target whose previous backup copy is there.
// Whatever fails, the target is complete under its name (its old text,
// the first edit line's or the block's), backup0 is the previous copy or
// the new one, and what is left beside them is a complete text.
TEST_F(DosHostTest, RunThatFailsAtAnyDeleteOrRenameLosesNothing) {
  const std::string old_text = "a\r\nb\r\n";
  auto one_of_texts = [&](const std::string& text) {
    return text == old_text || text == "x\r\nb\r\n" || text == "x\r\ny\r\n";
  };
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    fake_dos::reset();
    put("C:\\JOB.FMT", "~c:\\t.txt~\r\na ^ x\r\nb ^ y\r\n#end\r\n");
    put("C:\\T.TXT", old_text);
    put("C:\\DOS", "", dos::attribute_directory);
    put("C:\\DOS\\BACKUP", "", dos::attribute_directory);
    put("C:\\DOS\\BACKUP\\BACKUP0", "previous");
    FakeConsole console;
    std::vector<FileBlock> blocks;
    ASSERT_TRUE(load_job(host, console, "job.fmt", &blocks));
    fake_dos::fail_countdown = n;
    RunReport report;
    run_job(host, console, blocks, report);
    if (fake_dos::fail_countdown != 0) {
      EXPECT_GT(n, 4);  // a run makes at least that many
      break;
    }
    ASSERT_EQ(entries.count("C:\\T.TXT"), 1u) << console.stdout_text;
    EXPECT_TRUE(one_of_texts(entries["C:\\T.TXT"].data)) << entries["C:\\T.TXT"].data;
    ASSERT_EQ(entries.count("C:\\DOS\\BACKUP\\BACKUP0"), 1u) << console.stdout_text;
    const std::string& copy = entries["C:\\DOS\\BACKUP\\BACKUP0"].data;
    EXPECT_TRUE(copy == "previous" || copy == old_text) << copy;
    for (const auto& [name, entry] : entries) {
      bool file = !(entry.attributes & dos::attribute_directory) && name != "C:\\JOB.FMT";
      if (file) {
        EXPECT_TRUE(one_of_texts(entry.data) || entry.data == "previous")
            << name << " holds " << entry.data;
      }
    }
  }
}

TEST_F(DosHostTest, ReplacedFileKeepsHiddenAndSystemAndIsArchived) {
  using dos::attribute_archive, dos::attribute_hidden, dos::attribute_system;
  struct Row {
    uint16_t before, after;
  } rows[] = {
      {0, attribute_archive},
      {attribute_archive, attribute_archive},
      {attribute_hidden, attribute_hidden | attribute_archive},
      {attribute_hidden | attribute_system | attribute_archive,
       attribute_hidden | attribute_system | attribute_archive},
  };
  for (const Row& r : rows) {
    put("C:\\TEMP.FFP", "new");
    put("C:\\T.TXT", "old", r.before);
    EXPECT_EQ(host.replace_file("temp.ffp", "c:\\t.txt", LinkAtPlace::followed), 0);
    EXPECT_EQ(entries["C:\\T.TXT"].attributes, r.after) << r.before;
  }
  // A new name is a plain file that has changed.
  put("C:\\TEMP.FFP", "new", attribute_hidden);
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\u.txt", LinkAtPlace::followed), 0);
  EXPECT_EQ(entries["C:\\U.TXT"].attributes, attribute_archive);
}

TEST_F(DosHostTest, WritingRefusesWhatItMustNotEmpty) {
  put("C:\\T.TXT", "text");
  put("C:\\RO.TXT", "keep", dos::attribute_read_only);
  put("C:\\SUB", "", dos::attribute_directory);
  entries["C:\\NUL"] = Entry{"", 0, true};
  FileStat target = stat_of("c:\\t.txt");
  struct Refusal {
    const char* path;
    int err;
  } refusals[] = {
      {"t.txt", same_file_error},  // the same file by another spelling
      {"C:/T.TXT", same_file_error},
      {"c:\\ro.txt", EACCES},
      {"c:\\sub", EISDIR},
      {"c:\\nul", not_regular_error},
      {"c:\\*.txt", ENOENT},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    std::unique_ptr<HostFile> file;
    EXPECT_EQ(host.check_write(r.path, target), r.err);
    EXPECT_EQ(host.open_write(r.path, target, WriteMode::locked_temp, &file), r.err);
    EXPECT_EQ(host.open_write(r.path, target, WriteMode::new_file, &file), r.err);
    EXPECT_FALSE(file);
  }
  EXPECT_EQ(entries["C:\\T.TXT"].data, "text");
  EXPECT_EQ(entries["C:\\RO.TXT"].data, "keep");
  EXPECT_TRUE(log.empty());
}

TEST_F(DosHostTest, BackupInTheMakingIsAlwaysANewFile) {
  put("C:\\T.TXT", "text");
  put("C:\\BACKUP0.$$$", "stale");
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host.open_write("c:\\backup0.$$$", stat_of("c:\\t.txt"),
                            WriteMode::new_file, &file), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"delete C:\\BACKUP0.$$$"}));
  EXPECT_EQ(entries["C:\\BACKUP0.$$$"].data, "");
}

TEST_F(DosHostTest, OnlyFilesOnADiskAreRead) {
  entries["C:\\SUB\\CON"] = Entry{"", 0, true};
  put("C:\\SUB", "", dos::attribute_directory);
  std::unique_ptr<HostFile> file;
  EXPECT_EQ(host.open_read("c:\\sub\\con", &file), not_regular_error);
  EXPECT_EQ(host.open_read("c:\\sub", &file), EISDIR);
  EXPECT_EQ(host.open_read("c:\\none.txt", &file), ENOENT);
  // The format file may come from a device, as DOS programs always could.
  EXPECT_EQ(host.open_format("c:\\sub\\con", &file), 0);
}

// DOS names have no Unicode form: a UTF-16 format file is refused, and
// any other is read from its start.
TEST_F(DosHostTest, FormatFileInUtf16IsRefused) {
  put("C:\\LE.FMT", "\xFF\xFE~\0");
  put("C:\\BE.FMT", "\xFE\xFF\0~");
  put("C:\\JOB.FMT", "\xFF~a~");
  std::unique_ptr<HostFile> file;
  EXPECT_EQ(host.open_format("c:\\le.fmt", &file), EILSEQ);
  EXPECT_FALSE(file);
  EXPECT_EQ(host.open_format("c:\\be.fmt", &file), EILSEQ);
  ASSERT_EQ(host.open_format("c:\\job.fmt", &file), 0);
  char buf[8];
  int err = 0;
  EXPECT_EQ(file->read(buf, sizeof buf, &err), 4);
  EXPECT_EQ(std::string(buf, 4), "\xFF~a~");
}

// What a run that runs out of memory must not leave: the file it was
// writing, whether still open or already closed; a file in its place stays.
TEST_F(DosHostTest, UnfinishedFileIsDiscardedUntilItIsInPlace) {
  put("C:\\T.TXT", "text");
  FileStat target = stat_of("c:\\t.txt");
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host.open_write("temp.ffp", target, WriteMode::locked_temp, &file), 0);
  discard_unfinished_file();
  EXPECT_EQ(entries.count("C:\\TEMP.FFP"), 0u);

  ASSERT_EQ(host.open_write("c:\\b.$$$", target, WriteMode::new_file, &file), 0);
  ASSERT_EQ(file->close(), 0);
  discard_unfinished_file();
  EXPECT_EQ(entries.count("C:\\B.$$$"), 0u);

  ASSERT_EQ(host.open_write("temp.ffp", target, WriteMode::locked_temp, &file), 0);
  ASSERT_EQ(file->write("new", 3), 0);
  ASSERT_EQ(file->close(), 0);
  ASSERT_EQ(host.replace_file("temp.ffp", "c:\\t.txt", LinkAtPlace::followed), 0);
  log.clear();
  discard_unfinished_file();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(entries["C:\\T.TXT"].data, "new");
}

TEST_F(DosHostTest, ShortWriteIsAFullDisk) {
  put("C:\\T.TXT", "text");
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host.open_write("temp.ffp", stat_of("c:\\t.txt"),
                            WriteMode::locked_temp, &file), 0);
  fake_dos::disk_free = 3;
  EXPECT_EQ(file->write("abcdef", 6), ENOSPC);
  EXPECT_EQ(entries["C:\\TEMP.FFP"].data, "abc");
}

}  // namespace
}  // namespace morv
