// Disk images in memory for tests of the FAT layer: a store over a string,
// and an empty floppy and FAT32 volume as a format program leaves them.
#pragma once

#include <string>

#include "host/image/image_store.h"

namespace morv {

class MemoryImageStore : public ImageStore {
 public:
  explicit MemoryImageStore(std::string* bytes) : bytes_(*bytes) {}
  int read_at(uint64_t offset, void* buf, size_t n) override;
  int write_at(uint64_t offset, const void* buf, size_t n) override;
  int sync() override { return 0; }
  uint64_t size() const override { return bytes_.size(); }
  int read_journal(std::string* record) override;
  int write_journal(const std::string& record) override;
  int clear_journal() override;

  std::string journal;

 private:
  std::string& bytes_;
};

// A 1.44 MB FAT12 floppy with nothing on it.
std::string empty_floppy();
// The smallest FAT32 volume (34 MB) with nothing on it.
std::string empty_fat32();

}  // namespace morv
