// A FAT12, FAT16 or FAT32 file system in a disk image, with what the DOS
// host needs of it: files found by their 8.3 or long names, read, written
// into free clusters, replaced, removed; directories made.
//
// Every change is one journal commit (journal.h), so that a crash leaves
// the volume as before the change or as after it. The data of a file being
// written goes straight into clusters no entry refers to yet; its FAT chain
// and directory entry follow in one commit when it is synced or closed.
// A volume whose FAT copies differ, whose dirty flag is set, or whose
// chains, directories or boot sector are broken fails image_check_error
// when it is opened, before anything is written.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/image/journal.h"
#include "host/image/volume_location.h"

namespace morv {

constexpr uint8_t fat_read_only = 0x01, fat_hidden = 0x02, fat_system = 0x04,
                  fat_label = 0x08, fat_directory = 0x10, fat_archive = 0x20;

// A file or directory of the volume.
struct FatEntry {
  uint64_t at = 0;                  // image offset of its entry; 0 is the root
  std::vector<uint64_t> long_name;  // offsets of its long-name entries
  uint8_t attributes = fat_directory;
  uint32_t first_cluster = 0;       // 0 for an empty file or a fixed root
  uint32_t size = 0;
  std::string short_name;           // as "CONFIG.SYS"

  bool directory() const { return (attributes & fat_directory) != 0; }
  bool read_only() const { return (attributes & fat_read_only) != 0; }
};

class FatVolume {
 public:
  using Names = std::vector<std::string>;

  // Takes up a journal a crash left first. The volume is checked whole
  // before it is used (fat_check.cc): a boot sector, chain, directory or
  // FAT entry that fsck.fat would mend fails image_check_error, so that
  // nothing is written into a broken file system.
  static int open(ImageStore& store, const VolumeLocation& at,
                  std::unique_ptr<FatVolume>* volume);
  // The same over the journal of the whole disk, taken up already, which
  // every volume of the disk shares.
  static int open(Journal& journal, const VolumeLocation& at,
                  std::unique_ptr<FatVolume>* volume);

  // The entry names leads to from the root: ENOENT when one is missing,
  // ENOTDIR when one before the last is a file.
  int find(const Names& names, FatEntry* entry);

  // A reader of a file; stat is what its HostFile tells.
  int open_file(const FatEntry& file, const FileStat& stat,
                std::unique_ptr<HostFile>* reader);
  // An empty file at names (an existing one emptied, or removed first when
  // fresh), and a writer of it.
  int create_file(const Names& names, bool fresh, const FileStat& stat,
                  std::unique_ptr<HostFile>* writer);
  int make_directory(const Names& names);
  int remove_file(const Names& names);
  // One change: to (made or replaced, keeping its name, hidden and system
  // attributes, and marked for archiving) holds from's data; from is gone.
  int replace_file(const Names& from, const Names& to);

  // Writes in place what a journal left by a crash holds. A run does so
  // before its first change; a preview, which writes nothing, never does
  // and reads the volume as the journal makes it all the same.
  int settle() { return journal_.pending() ? commit() : 0; }

  // The sector writes of one change that would remove the files at each of
  // names (those there are); nothing is changed.
  int removal(const std::vector<Names>& files, SectorWrites* writes);

  // The path from the root in the volume's own short names, as "\DOS\X".
  int short_path(const Names& names, std::string* path);

 private:
  class Reader;
  class Writer;
  struct Geometry {
    uint64_t base = 0;
    uint32_t sector_size = 512, cluster_sectors = 1, reserved = 1, fats = 2;
    uint32_t fat_sectors = 0, root_sectors = 0;
    uint64_t root_sector = 0, data_sector = 0;
    uint32_t clusters = 0, root_cluster = 0, fsinfo_sector = 0;
    int type = 12;
    // FAT32 may keep one FAT in use and the others as they were.
    uint32_t active_fat = 0;
    bool mirrored = true;
  };
  static int read_geometry(const uint8_t* boot, const VolumeLocation& at, Geometry* g,
                           bool* dirty);

  FatVolume(Journal& journal, const Geometry& g)
      : store_(journal.store()), journal_(journal), g_(g) {}

  uint32_t cluster_bytes() const { return g_.sector_size * g_.cluster_sectors; }
  uint64_t sector_offset(uint64_t sector) const {
    return g_.base + sector * g_.sector_size;
  }
  uint64_t cluster_offset(uint32_t cluster) const {
    return sector_offset(g_.data_sector + uint64_t{cluster - 2} * g_.cluster_sectors);
  }
  uint32_t end_of_chain() const;

  // Metadata: sectors through the journal.
  int read_sector(uint64_t offset, std::string* bytes);
  int fat_byte_range(uint64_t at, size_t n, uint8_t* bytes);
  int get_fat(uint32_t cluster, uint32_t* value);
  int set_fat(uint32_t cluster, uint32_t value);
  uint64_t fat_sector_offset(uint32_t copy, uint64_t index) const {
    return sector_offset(g_.reserved + uint64_t{copy} * g_.fat_sectors + index);
  }
  int next_cluster(uint32_t cluster, uint32_t* next, bool* end);
  // The clusters of a file (size its size) or, size null, of a directory;
  // a loop is found in time that grows with the chain.
  int chain_of(uint32_t first, const uint32_t* size, std::vector<uint32_t>* chain);
  int allocate(uint32_t* cluster);
  int free_chain(const FatEntry& file);
  uint64_t clusters_for(uint32_t size) const {
    return (uint64_t{size} + cluster_bytes() - 1) / cluster_bytes();
  }

  // The whole volume checked as fsck.fat checks it (fat_check.cc).
  int check_whole();

  // Directories.
  // One 32-byte directory entry as a walk meets it.
  struct Slot {
    uint64_t at;
    const uint8_t* raw;
    uint32_t cluster;  // the directory cluster it is in, 0 in a fixed root
  };
  int walk(const FatEntry& dir, bool (*visit)(void*, const Slot&), void* context);
  int find_in(const FatEntry& dir, const std::string& name, FatEntry* found);
  int free_slot(const FatEntry& dir, uint64_t* at);
  int read_entry(uint64_t at, uint8_t raw[32]);
  int write_entry(uint64_t at, const uint8_t raw[32]);
  int erase_entry(const FatEntry& entry);
  int find_parent(const Names& names, FatEntry* parent);
  int new_entry(const FatEntry& dir, const std::string& name, uint8_t attributes,
                uint32_t cluster, uint32_t size, uint64_t* at);

  int count_free();
  int commit();
  int abandon(int err);

  ImageStore& store_;
  std::unique_ptr<Journal> own_journal_;  // where the volume was opened alone
  Journal& journal_;
  Geometry g_;
  std::set<uint32_t> reserved_;  // taken by a writer, not yet in the FAT
  uint32_t next_free_ = 2;
  long long free_change_ = 0;  // clusters freed less taken, since the commit
};

}  // namespace morv
