// The in-memory host's power-cut model: what it may lose, and what never.
#include "testing/fake_host.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morv {
namespace {

using Outcomes = std::set<std::string>;

// What path holds on each disk a power cut now may leave ("-" for none).
Outcomes after_power_cut(const FakeHost& host, const std::string& path) {
  Outcomes seen;
  for (size_t way = 0; way < host.power_cuts(); ++way) {
    FakeHost image;
    host.power_cut(way, &image);
    seen.insert(image.exists(path) ? image.contents(path) : "-");
  }
  return seen;
}

// A new file at path, written whole and synced.
void write_synced(FakeHost& host, const std::string& path, const std::string& bytes) {
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host.open_write(path, FileStat{}, WriteMode::new_file, &file), 0);
  ASSERT_EQ(file->write(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(file->sync(), 0);
  ASSERT_EQ(file->close(), 0);
}

TEST(FakeHostPowerCut, WritesSinceTheLastSyncAreLostOrTorn) {
  FakeHost host;
  host.add_file("C:\\A.TXT", "old");
  std::unique_ptr<HostFile> file;
  ASSERT_EQ(host.open_write("C:\\A.TXT", FileStat{}, WriteMode::locked_temp, &file), 0);
  ASSERT_EQ(file->write("new text", 8), 0);
  EXPECT_EQ(after_power_cut(host, "C:\\A.TXT"),
            (Outcomes{"old", "new text", "new ", std::string(8, '\0')}));
  ASSERT_EQ(file->sync(), 0);
  EXPECT_EQ(after_power_cut(host, "C:\\A.TXT"), Outcomes{"new text"});
}

TEST(FakeHostPowerCut, NamesChangedSinceTheDirectorySyncMayBeTakenBack) {
  FakeHost host;
  host.add_dir("C:\\DOS");
  host.add_file("C:\\DOS\\A.TXT", "old");
  write_synced(host, "C:\\DOS\\TEMP", "new");
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\TEMP"), (Outcomes{"-", "new"}));
  ASSERT_EQ(host.replace_file("C:\\DOS\\TEMP", "C:\\DOS\\A.TXT", LinkAtPlace::followed), 0);
  // In order: never the new name without the file it replaced going.
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\A.TXT"), (Outcomes{"old", "new"}));
  ASSERT_EQ(host.sync_dir("C:\\DOS\\A.TXT"), 0);
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\A.TXT"), Outcomes{"new"});
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\TEMP"), Outcomes{"-"});
}

TEST(FakeHostPowerCut, EachDirectoryKeepsItsOwnNames) {
  FakeHost host;
  host.add_dir("C:\\DOS");
  ASSERT_EQ(host.make_dir("C:\\DOS\\BACKUP"), 0);
  write_synced(host, "C:\\DOS\\BACKUP\\COPY", "copy");
  ASSERT_EQ(host.sync_dir("C:\\DOS\\BACKUP\\COPY"), 0);
  // The copy's directory is synced, but not the name of that directory.
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\BACKUP\\COPY"), (Outcomes{"-", "copy"}));
  ASSERT_EQ(host.sync_dir("C:\\DOS\\BACKUP"), 0);
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\BACKUP\\COPY"), Outcomes{"copy"});

  // A rename from one directory to another: the name it left may come back.
  write_synced(host, "C:\\TEMP", "moved");
  ASSERT_EQ(host.sync_dir("C:\\TEMP"), 0);
  ASSERT_EQ(host.replace_file("C:\\TEMP", "C:\\DOS\\MOVED", LinkAtPlace::followed), 0);
  ASSERT_EQ(host.sync_dir("C:\\DOS\\MOVED"), 0);
  EXPECT_EQ(after_power_cut(host, "C:\\DOS\\MOVED"), Outcomes{"moved"});
  EXPECT_EQ(after_power_cut(host, "C:\\TEMP"), (Outcomes{"-", "moved"}));
}

}  // namespace
}  // namespace morv
