#include "host/image/fat_volume.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "testing/memory_image.h"

namespace morv {
namespace {

using Names = FatVolume::Names;

// A volume in memory: an empty floppy unless its bytes are set before it
// opens.
struct Disk {
  std::string bytes = empty_floppy();
  MemoryImageStore store{&bytes};
  std::unique_ptr<FatVolume> volume;

  int open() {
    volume.reset();
    VolumeLocation at;
    if (int err = locate_volume(store, 0, &at)) return err;
    return FatVolume::open(store, at, &volume);
  }
};

int put(FatVolume& v, const Names& names, const std::string& text) {
  std::unique_ptr<HostFile> file;
  if (int err = v.create_file(names, true, FileStat(), &file)) return err;
  if (int err = file->write(text.data(), text.size())) return err;
  return file->close();
}

int get(FatVolume& v, const Names& names, std::string* text) {
  FatEntry entry;
  std::unique_ptr<HostFile> file;
  if (int err = v.find(names, &entry)) return err;
  if (int err = v.open_file(entry, FileStat(), &file)) return err;
  text->clear();
  return read_all(*file, text);
}

std::string text_of(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(FatVolume, FilesAndDirectoriesRoundTrip) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  FatVolume& v = *f.volume;
  std::string big = text_of(700);  // many clusters
  ASSERT_EQ(v.make_directory({"dos"}), 0);
  EXPECT_EQ(v.make_directory({"DOS"}), EEXIST);
  ASSERT_EQ(v.make_directory({"dos", "backup"}), 0);
  ASSERT_EQ(put(v, {"config.sys"}, big), 0);
  // A directory grows past its first cluster (16 entries of 32 bytes).
  for (int n = 0; n < 40; ++n)
    ASSERT_EQ(put(v, {"dos", "backup", "backup" + std::to_string(n)}, "x"), 0) << n;
  ASSERT_EQ(f.open(), 0);  // everything is on the image, read anew
  std::string text;
  ASSERT_EQ(get(*f.volume, {"CONFIG.SYS"}, &text), 0);
  EXPECT_EQ(text, big);
  ASSERT_EQ(get(*f.volume, {"dos", "BACKUP", "Backup39"}, &text), 0);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(get(*f.volume, {"config.sys", "x"}, &text), ENOTDIR);
  EXPECT_EQ(get(*f.volume, {"nothere"}, &text), ENOENT);
  EXPECT_EQ(put(*f.volume, {"a long name.text"}, "x"), EINVAL);  // new names are 8.3
}

TEST(FatVolume, ReplaceIsOneChangeThatKeepsTheTargetsName) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  FatVolume& v = *f.volume;
  ASSERT_EQ(put(v, {"t.txt"}, text_of(100)), 0);
  ASSERT_EQ(put(v, {"temp.ffp"}, "new\r\n"), 0);
  ASSERT_EQ(v.replace_file({"temp.ffp"}, {"t.txt"}), 0);
  std::string text;
  ASSERT_EQ(get(v, {"t.txt"}, &text), 0);
  EXPECT_EQ(text, "new\r\n");
  EXPECT_EQ(get(v, {"temp.ffp"}, &text), ENOENT);
  ASSERT_EQ(v.remove_file({"t.txt"}), 0);
  EXPECT_EQ(get(v, {"t.txt"}, &text), ENOENT);
  // Every cluster is free again: a file the size of the disk's room fits.
  ASSERT_EQ(put(v, {"all.bin"}, std::string(1474560 - 33 * 512, 'x')), 0);
  EXPECT_EQ(put(v, {"more.bin"}, "x"), ENOSPC);
}

TEST(FatVolume, AFullFixedRootRefusesANewName) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  for (int n = 0; n < 224; ++n) ASSERT_EQ(put(*f.volume, {"f" + std::to_string(n)}, ""), 0);
  EXPECT_EQ(put(*f.volume, {"one.mor"}, "x"), ENOSPC);
  std::string text;
  EXPECT_EQ(get(*f.volume, {"F223"}, &text), 0);
}

// The FATs of an image, and on FAT32 its count of free clusters.
std::string fats_and_free_count(const std::string& image) {
  auto little = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[at + i]);
    return value;
  };
  uint32_t fat_sectors = little(22, 2) ? little(22, 2) : little(36, 4);
  uint32_t fats_at = little(14, 2) * 512, copies = static_cast<uint8_t>(image[16]);
  std::string fats = image.substr(fats_at, copies * fat_sectors * 512);
  return little(22, 2) ? fats : fats + image.substr(little(48, 2) * 512 + 488, 4);
}

// What an interrupted run writes takes out the file it was writing, and
// every cluster of it, in one change through the journal; working it out
// changes nothing.
TEST(FatVolume, AnInterruptTakesTheFileInTheMakingOut) {
  for (const std::string& image : {empty_floppy(), empty_fat32()}) {
    SCOPED_TRACE(image.size());
    Disk f;
    f.bytes = image;
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(put(*f.volume, {"t.txt"}, "old"), 0);
    std::string before = fats_and_free_count(f.bytes);
    std::unique_ptr<HostFile> file;
    ASSERT_EQ(f.volume->create_file({"temp.ffp"}, false, FileStat(), &file), 0);
    std::string text = text_of(300);
    ASSERT_EQ(file->write(text.data(), text.size()), 0);
    ASSERT_EQ(file->sync(), 0);  // its chain and size in the FAT and its entry
    ASSERT_NE(fats_and_free_count(f.bytes), before);
    SectorWrites writes;
    ASSERT_EQ(f.volume->removal({{"TEMP.FFP"}, {"nothere"}}, &writes), 0);
    std::string got;
    ASSERT_EQ(get(*f.volume, {"temp.ffp"}, &got), 0);
    EXPECT_EQ(got, text);
    file.reset();
    InterruptChange change(f.store);
    {
      interrupts::Hold hold;
      change.set(writes);
    }
    change.run();
    EXPECT_TRUE(f.store.journal.empty());
    EXPECT_EQ(fats_and_free_count(f.bytes), before);
    ASSERT_EQ(f.open(), 0);
    EXPECT_EQ(get(*f.volume, {"temp.ffp"}, &got), ENOENT);
    ASSERT_EQ(get(*f.volume, {"t.txt"}, &got), 0);
    EXPECT_EQ(got, "old");
  }
}

// A store whose journal cannot be written: the change is not made.
class NoJournal : public MemoryImageStore {
 public:
  using MemoryImageStore::MemoryImageStore;
  int write_journal(const std::string&) override { return EIO; }
};

// A store that fails the writes in place after the journal: the journal
// makes the change at the next open.
class FailsInPlace : public MemoryImageStore {
 public:
  using MemoryImageStore::MemoryImageStore;
  int write_at(uint64_t offset, const void* buf, size_t n) override {
    return journal.empty() ? MemoryImageStore::write_at(offset, buf, n) : EIO;
  }
  int clear_journal() override { return 0; }
};

TEST(FatVolume, AChangeIsAllOrNothing) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(put(*f.volume, {"t.txt"}, "old"), 0);
  ASSERT_EQ(put(*f.volume, {"temp.ffp"}, "new"), 0);
  f.volume.reset();
  std::string before = f.bytes;
  {
    NoJournal store(&f.bytes);
    std::unique_ptr<FatVolume> v;
    VolumeLocation at;
    ASSERT_EQ(locate_volume(store, 0, &at), 0);
    ASSERT_EQ(FatVolume::open(store, at, &v), 0);
    EXPECT_EQ(v->replace_file({"temp.ffp"}, {"t.txt"}), EIO);
    std::string text;
    ASSERT_EQ(get(*v, {"t.txt"}, &text), 0);
    EXPECT_EQ(text, "old");  // as the image still holds it
  }
  EXPECT_EQ(f.bytes, before);
  {
    FailsInPlace store(&f.bytes);
    std::unique_ptr<FatVolume> v;
    VolumeLocation at;
    ASSERT_EQ(locate_volume(store, 0, &at), 0);
    ASSERT_EQ(FatVolume::open(store, at, &v), 0);
    EXPECT_EQ(v->replace_file({"temp.ffp"}, {"t.txt"}), EIO);
    f.store.journal = store.journal;
  }
  EXPECT_EQ(f.bytes, before);
  ASSERT_EQ(f.open(), 0);  // the next open finds the journal
  std::string text;
  ASSERT_EQ(get(*f.volume, {"t.txt"}, &text), 0);
  EXPECT_EQ(text, "new");
  EXPECT_EQ(f.bytes, before);  // read as the journal has it, not yet written
  ASSERT_EQ(f.volume->settle(), 0);
  EXPECT_NE(f.bytes, before);
  EXPECT_TRUE(f.store.journal.empty());
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(get(*f.volume, {"t.txt"}, &text), 0);
  EXPECT_EQ(text, "new");
}

TEST(FatVolume, ATornJournalIsNoChange) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(put(*f.volume, {"t.txt"}, "old"), 0);
  f.volume.reset();
  std::string before = f.bytes;
  SectorWrites writes{{512 * 19, {std::string(512, 'x'), 0, true}}};
  std::string record = Journal::encode(writes);
  f.store.journal = record.substr(0, record.size() - 1);
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(f.volume->settle(), 0);
  EXPECT_EQ(f.bytes, before);
  std::string text;
  EXPECT_EQ(get(*f.volume, {"t.txt"}, &text), 0);
}

// A journal is taken up only where each of its sectors holds what it held
// before the change or what the change writes.
TEST(FatVolume, AJournalOfAnotherStateOfTheImageIsRefused) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(put(*f.volume, {"t.txt"}, "old"), 0);
  f.volume.reset();
  // A journal of a change of the root's first sector, made on the image.
  uint64_t root = 512 * 19;
  std::string old_sector = f.bytes.substr(root, 512), new_sector(512, 'x');
  Journal made(f.store);
  made.write(root, new_sector.data(), new_sector.size());
  SectorWrites writes;
  ASSERT_EQ(made.collected(&writes), 0);
  std::string other = old_sector;
  other[100] ^= 1;  // another program's write since
  struct Row {
    std::string now;
    int err;
  } rows[] = {{old_sector, 0}, {new_sector, 0}, {other, image_stale_journal_error}};
  for (const Row& r : rows) {
    Disk d;
    d.bytes = f.bytes;
    d.bytes.replace(root, 512, r.now);
    d.store.journal = Journal::encode(writes);
    std::string before = d.bytes;
    EXPECT_EQ(d.open(), r.err);
    EXPECT_EQ(d.bytes, before);  // read as the journal has it, nothing written
  }
}

// Damage anywhere in the FAT and the root directory: every call answers,
// none crashes or loops; what is broken is refused at the open, with the
// image as it was; a volume that opens is never refused later, after a
// change.
TEST(FatVolume, DamagedImagesAreRefusedUnchangedNeverFollowedBlindly) {
  Disk pristine;
  ASSERT_EQ(pristine.open(), 0);
  ASSERT_EQ(pristine.volume->make_directory({"dos"}), 0);
  ASSERT_EQ(put(*pristine.volume, {"config.sys"}, text_of(300)), 0);
  ASSERT_EQ(put(*pristine.volume, {"dos", "t.txt"}, text_of(50)), 0);
  pristine.volume.reset();
  std::mt19937 random(7);
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    Disk f;
    f.bytes = pristine.bytes;
    for (int k = 0; k < 8; ++k) {
      size_t at = 512 + random() % (32 * 512);  // the FATs and the root
      f.bytes[at] = static_cast<char>(random());
    }
    std::string damaged = f.bytes;
    int err = f.open();
    if (err != 0) {
      ++refused;
      EXPECT_EQ(f.bytes, damaged) << round;
      continue;
    }
    std::string text;
    std::vector<int> answers = {
        get(*f.volume, {"config.sys"}, &text),
        get(*f.volume, {"dos", "t.txt"}, &text),
        put(*f.volume, {"temp.ffp"}, text_of(40)),
        f.volume->replace_file({"temp.ffp"}, {"config.sys"}),
        f.volume->remove_file({"dos", "t.txt"}),
        f.volume->make_directory({"dos", "backup"}),
    };
    for (int answer : answers) EXPECT_NE(answer, image_check_error) << round;
  }
  EXPECT_GT(refused, 0);
}

// A full volume says so where a directory cannot be made.
TEST(FatVolume, AFullVolumeSaysSo) {
  Disk f;
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(put(*f.volume, {"all.bin"}, std::string(1474560 - 33 * 512, 'x')), 0);
  EXPECT_EQ(f.volume->make_directory({"dos"}), ENOSPC);
}

TEST(VolumeLocation, WhatIsNoDriveIsNamed) {
  struct Row {
    std::string first;
    int err;
  } rows[] = {
      {"QFI\xfb", image_qcow2_error},
      {"conectix", image_dynamic_vhd_error},
      {std::string(4096, '\0'), image_not_fat_error},
  };
  for (const Row& r : rows) {
    std::string bytes = r.first + std::string(65536, '\0');
    MemoryImageStore store(&bytes);
    VolumeLocation at;
    EXPECT_EQ(locate_volume(store, 0, &at), r.err) << r.first.substr(0, 8);
  }
  Disk f;
  VolumeLocation at;
  EXPECT_EQ(locate_volume(f.store, 2, &at), image_no_partition_error);
}

}  // namespace
}  // namespace morv
