#include "testing/memory_image.h"

#include <cerrno>
#include <cstring>

namespace morv {

int MemoryImageStore::read_at(uint64_t offset, void* buf, size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
  std::memcpy(buf, bytes_.data() + offset, n);
  return 0;
}

int MemoryImageStore::write_at(uint64_t offset, const void* buf, size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return ENOSPC;
  std::memcpy(&bytes_[offset], buf, n);
  return 0;
}

int MemoryImageStore::read_journal(std::string* record) {
  *record = journal;
  return 0;
}

int MemoryImageStore::write_journal(const std::string& record) {
  journal = record;
  return 0;
}

int MemoryImageStore::clear_journal() {
  journal.clear();
  return 0;
}

std::string empty_floppy() {
  std::string image(1474560, '\0');
  unsigned char* b = reinterpret_cast<unsigned char*>(&image[0]);
  // 512-byte sectors, one a cluster, one reserved, two FATs of 9 sectors,
  // 224 root entries, 2880 sectors, media F0.
  const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'M', 'O', 'R', 'V', 'T', 'E', 'S', 'T',
                                0x00, 0x02, 1, 1, 0, 2, 0xE0, 0, 0x40, 0x0B, 0xF0, 9, 0,
                                18, 0, 2, 0};
  std::memcpy(b, boot, sizeof boot);
  b[38] = 0x29;
  std::memcpy(b + 43, "NO NAME    FAT12   ", 19);
  b[510] = 0x55;
  b[511] = 0xAA;
  for (int fat : {1, 10}) {  // both copies: media byte, then end of chain
    b[fat * 512] = 0xF0;
    b[fat * 512 + 1] = b[fat * 512 + 2] = 0xFF;
  }
  return image;
}

}  // namespace morv
