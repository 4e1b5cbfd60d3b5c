#include "host/dos/dos_host.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/dos/dos_calls.h"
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

TEST_F(DosHostTest, ReplaceDeletesTheTargetThenRenames) {
  put("C:\\TEMP.FFP", "new");
  put("C:\\DOS\\T.TXT", "old");
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\dos\\t.txt", LinkAtPlace::followed), 0);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "delete C:\\DOS\\T.TXT",
                     "rename C:\\TEMP.FFP -> C:\\DOS\\T.TXT"}));
  EXPECT_EQ(entries["C:\\DOS\\T.TXT"].data, "new");
  EXPECT_EQ(entries.count("C:\\TEMP.FFP"), 0u);
  // A target that is not there yet is only renamed to.
  put("C:\\TEMP.FFP", "newer");
  log.clear();
  EXPECT_EQ(host.replace_file("temp.ffp", "c:\\u.txt", LinkAtPlace::followed), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"rename C:\\TEMP.FFP -> C:\\U.TXT"}));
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
