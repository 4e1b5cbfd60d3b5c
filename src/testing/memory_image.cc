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

namespace {

void put_little(unsigned char* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

std::string empty_fat32() {
  // The fewest clusters of a sector each that make FAT32: 65600, behind 32
  // reserved sectors (the FSInfo sector the second) and two FATs of 513.
  const uint32_t clusters = 65600, reserved = 32, fat_sectors = 513;
  const uint32_t total = reserved + 2 * fat_sectors + clusters;
  std::string image(uint64_t{total} * 512, '\0');
  unsigned char* b = reinterpret_cast<unsigned char*>(&image[0]);
  const unsigned char boot[] = {0xEB, 0x58, 0x90, 'M', 'O', 'R', 'V', 'T', 'E', 'S', 'T',
                                0x00, 0x02, 1, reserved, 0, 2, 0, 0, 0, 0, 0xF8};
  std::memcpy(b, boot, sizeof boot);
  put_little(b + 32, total, 4);
  put_little(b + 36, fat_sectors, 4);
  put_little(b + 44, 2, 4);  // the root directory's cluster
  put_little(b + 48, 1, 2);  // the FSInfo sector
  put_little(b + 50, 6, 2);  // the copies of the two, as fsck.fat wants them
  b[66] = 0x29;
  std::memcpy(b + 71, "NO NAME    FAT32   ", 19);
  b[510] = 0x55;
  b[511] = 0xAA;
  unsigned char* info = b + 512;
  put_little(info, 0x41615252, 4);
  put_little(info + 484, 0x61417272, 4);
  put_little(info + 488, clusters - 1, 4);  // all free but the root's
  put_little(info + 492, 3, 4);
  put_little(info + 508, 0xAA550000, 4);
  std::memcpy(b + 6 * 512, b, 2 * 512);
  for (uint32_t fat : {reserved, reserved + fat_sectors}) {
    // The media byte, clean shut-down, and the root's one cluster.
    put_little(b + fat * 512, 0x0FFFFFF8, 4);
    put_little(b + fat * 512 + 4, 0x0FFFFFFF, 4);
    put_little(b + fat * 512 + 8, 0x0FFFFFFF, 4);
  }
  return image;
}

}  // namespace morv
