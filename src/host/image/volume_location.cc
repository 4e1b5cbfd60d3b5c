/*
 * Finds the byte range of a FAT volume by reading the image through its ImageStore. locate_volume
 * first has disk_container turn away virtual machine formats and take a fixed VHD's footer off the
 * size, then tries sector 0 as a boot sector and only after that as a partition table. The logical
 * sector size is settled before either kind of table is read, since both give positions in
 * sectors; the partitions are then compared and returned in bytes. Results are 0 or an error code,
 * and the output is filled in only on success.
 */
#include "host/image/volume_location.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/host.h"

namespace morv {

namespace {

// Going from the last byte down leaves p[0] in the lowest bits: the bytes 00 02 give 0x0200, or
// 512. The result has room for 8 bytes at the most.
uint64_t little(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Highest byte first, as a VHD footer stores its numbers. The bytes are widened before the shift,
// so one of 0x80 or more cannot run into the sign bit of an int.
uint32_t big(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool starts_with(const unsigned char* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// name must be a full 8 bytes, padded with spaces, as the field after the 3-byte jump is.
bool names_file_system(const unsigned char* sector, const char* name) {
  return std::memcmp(sector + 3, name, 8) == 0;
}

// What a boot sector holds, as a failure: 0 for a FAT one.
int boot_refusal(const unsigned char* sector) {
  // The FAT test goes first, so a valid parameter block counts as FAT whatever the name field
  // says.
  if (is_fat_boot_sector(sector)) return 0;
  if (names_file_system(sector, "EXFAT   ")) return image_exfat_error;
  if (names_file_system(sector, "NTFS    ")) return image_ntfs_error;
  return image_not_fat_error;
}

bool is_fat_partition_type(unsigned char type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:  // hidden
    case 0x07:  // what some tools give FAT32 and exFAT alike
      return true;
    default:
      return false;
  }
}

bool is_extended_type(unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// A partition as its table numbers it.
struct Partition {
  int number = 0;
  uint64_t offset = 0, length = 0;
  bool fat_type = true;  // its type allows a FAT file system
};

// The partitions of an MBR (its four entries, then the logical ones of its
// extended partition from #5, as fdisk numbers them), in sectors of
// sector_size bytes.
int mbr_partitions(ImageStore& store, const unsigned char* mbr, uint64_t sector_size,
                   uint64_t disk_size, std::vector<Partition>* parts) {
  uint64_t extended = 0, extended_count = 0;
  for (int n = 1; n <= 4; ++n) {
    const unsigned char* entry = mbr + 446 + 16 * (n - 1);
    uint64_t first = little(entry + 8, 4), count = little(entry + 12, 4);
    // An empty entry is passed over but keeps its number: with entry 1 empty, the next one is
    // still #2.
    if (entry[4] == 0 || count == 0) continue;
    if (is_extended_type(entry[4])) {
      // Only one extended partition is followed, the first whose start is not 0.
      if (extended == 0) extended = first, extended_count = count;
      continue;
    }
    parts->push_back({n, first * sector_size, count * sector_size, is_fat_partition_type(entry[4])});
  }
  // Each extended boot record names one logical partition, from where it
  // is, and the next record, from the extended partition's start.
  uint64_t at = extended;
  std::vector<unsigned char> ebr(512);
  // The limit of 128 records ends a chain that loops back on itself.
  for (int n = 5; extended != 0 && n < 5 + 128; ++n) {
    if ((at + 1) * sector_size > disk_size || at < extended || at >= extended + extended_count)
      break;
    if (int err = store.read_at(at * sector_size, ebr.data(), ebr.size())) return err;
    if (ebr[510] != 0x55 || ebr[511] != 0xAA) break;
    const unsigned char* entry = ebr.data() + 446;
    uint64_t first = little(entry + 8, 4), count = little(entry + 12, 4);
    // A logical partition starts relative to its own record: a record at sector 2048 whose entry
    // says 63 puts it at 2111. A record with an empty entry adds no partition but still uses up a
    // number.
    if (entry[4] != 0 && count != 0)
      parts->push_back({n, (at + first) * sector_size, count * sector_size,
                        is_fat_partition_type(entry[4])});
    const unsigned char* next = entry + 16;
    if (!is_extended_type(next[4]) || little(next + 8, 4) == 0) break;
    // Relative to the extended partition, not to this record: with that at 2048, a link of 10240
    // leads to sector 12288.
    at = extended + little(next + 8, 4);
  }
  return 0;
}

// The partitions of a GPT whose header is at sector 1.
int gpt_partitions(ImageStore& store, uint64_t sector_size, uint64_t disk_size,
                   std::vector<Partition>* parts) {
  std::vector<unsigned char> header(512);
  if (int err = store.read_at(sector_size, header.data(), header.size())) return err;
  uint64_t entries_at = little(&header[72], 8) * sector_size;
  uint64_t count = little(&header[80], 4), size = little(&header[84], 4);
  // These limits keep the table to 1024 * 4096 bytes, 4 MiB, and make an entry long enough for the
  // fields read below, which end at byte 48.
  if (size < 128 || size > 4096 || count > 1024 || entries_at + count * size > disk_size)
    return image_not_fat_error;
  std::vector<unsigned char> entries(count * size);
  if (count && store.read_at(entries_at, entries.data(), entries.size()) != 0)
    return image_not_fat_error;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = &entries[i * size];
    static const unsigned char unused[16] = {};
    // An all-zero type marks an unused entry. The number comes from the index, so skipping one
    // does not renumber the rest.
    if (std::memcmp(e, unused, 16) == 0) continue;
    uint64_t first = little(e + 32, 8), last = little(e + 40, 8);
    if (last < first) continue;
    // last is itself part of the partition, hence the + 1: 2048 to 4095 is 2048 sectors. The type
    // is not looked at, so the boot sector alone decides.
    parts->push_back({static_cast<int>(i + 1), first * sector_size,
                      (last - first + 1) * sector_size, true});
  }
  return 0;
}

bool has_gpt_header(ImageStore& store, uint64_t sector_size) {
  unsigned char magic[8];
  // The header is in sector 1, so its byte offset is the sector size, and the signature turns up
  // only where the size tried is the right one.
  return store.size() >= 2 * sector_size && store.read_at(sector_size, magic, 8) == 0 &&
         std::memcmp(magic, "EFI PART", 8) == 0;
}

// The logical sector size of a partitioned disk: 4096 where its GPT header
// or its first partition's boot sector says so, else 512.
uint64_t disk_sector_size(ImageStore& store, const unsigned char* mbr) {
  if (has_gpt_header(store, 512)) return 512;
  if (has_gpt_header(store, 4096)) return 4096;
  for (int n = 1; n <= 4; ++n) {
    const unsigned char* entry = mbr + 446 + 16 * (n - 1);
    uint64_t first = little(entry + 8, 4);
    // The first entry in use that is not extended settles the size; the ones after it are not
    // tried.
    if (entry[4] == 0 || first == 0 || is_extended_type(entry[4])) continue;
    unsigned char boot[512];
    if (first * 512 + 512 <= store.size() && store.read_at(first * 512, boot, 512) == 0 &&
        boot[510] == 0x55 && boot[511] == 0xAA)
      return 512;
    // The same start means another place for each size: sector 2048 is at 1 MiB with 512 bytes and
    // at 8 MiB with 4096. Here the boot sector must state 4096 itself, in bytes 11 and 12.
    if (first * 4096 + 512 <= store.size() && store.read_at(first * 4096, boot, 512) == 0 &&
        little(boot + 11, 2) == 4096)
      return 4096;
    return 512;
  }
  return 512;
}

}  // namespace

bool is_fat_boot_sector(const unsigned char* s) {
  uint64_t sector_size = little(s + 11, 2);
  uint32_t cluster_sectors = s[13];
  bool jump = s[0] == 0xEB || s[0] == 0xE9;
  // A power of two has a single bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. The second
  // test alone would let 0 through.
  bool sizes = (sector_size == 512 || sector_size == 1024 || sector_size == 2048 ||
                sector_size == 4096) &&
               cluster_sectors != 0 && (cluster_sectors & (cluster_sectors - 1)) == 0;
  bool layout = little(s + 14, 2) != 0 && s[16] != 0 && (s[21] == 0xF0 || s[21] >= 0xF8);
  // The sector count is in the 16-bit field or, when it does not fit there, in the 32-bit one.
  bool total = little(s + 19, 2) != 0 || little(s + 32, 4) != 0;
  return jump && sizes && layout && total;
}

int disk_container(ImageStore& store, uint64_t* raw_size) {
  uint64_t size = store.size();
  unsigned char head[512] = {};
  // Also keeps the footer's offset, size - 512, from wrapping below zero.
  if (size < sizeof head) return image_not_fat_error;
  if (int err = store.read_at(0, head, sizeof head)) return err;
  if (starts_with(head, "QFI\xfb")) return image_qcow2_error;
  if (starts_with(head, "QED")) return image_qed_error;
  if (little(head + 0x40, 4) == 0xbeda107f) return image_vdi_error;
  if (starts_with(head, "KDMV") || starts_with(head, "COWD") ||
      starts_with(head, "# Disk DescriptorFile"))
    return image_vmdk_error;
  if (starts_with(head, "vhdxfile")) return image_vhdx_error;
  if (starts_with(head, "WithoutFreeSpace") || starts_with(head, "WithouFreSpacExt"))
    return image_parallels_error;
  // A dynamic VHD begins with a copy of its footer; a fixed one has it only at the end.
  if (starts_with(head, "conectix")) return image_dynamic_vhd_error;
  // A fixed VHD is the raw disk followed by its footer.
  unsigned char footer[512];
  if (int err = store.read_at(size - sizeof footer, footer, sizeof footer)) return err;
  if (starts_with(footer, "conectix")) {
    if (big(footer + 60) != 2) return image_dynamic_vhd_error;
    size -= sizeof footer;
  }
  *raw_size = size;
  return 0;
}

int locate_volume(ImageStore& store, int partition, VolumeLocation* at) {
  uint64_t size = 0;
  if (int err = disk_container(store, &size)) return err;
  unsigned char sector[512];
  if (int err = store.read_at(0, sector, sizeof sector)) return err;
  if (is_fat_boot_sector(sector)) {
    // A bare volume answers to 0 and to 1.
    if (partition > 1) return image_no_partition_error;
    at->offset = 0;
    at->length = size;
    return 0;
  }
  // Only a signed sector that names no other known file system goes on to be read as a partition
  // table.
  if (sector[510] != 0x55 || sector[511] != 0xAA || boot_refusal(sector) != image_not_fat_error)
    return boot_refusal(sector);
  uint64_t sector_size = disk_sector_size(store, sector);
  std::vector<Partition> parts;
  bool gpt = false;
  // Type 0xEE announces a GPT, but the header must be there too; otherwise the four entries are
  // taken as they stand.
  for (int n = 0; n < 4; ++n) gpt = gpt || sector[446 + 16 * n + 4] == 0xEE;
  int err = gpt && has_gpt_header(store, sector_size)
                ? gpt_partitions(store, sector_size, size, &parts)
                : mbr_partitions(store, sector, sector_size, size, &parts);
  if (err) return err;
  // By default the first FAT partition; what the others hold is said when
  // there is none.
  int refusal = partition != 0 ? image_no_partition_error : image_no_fat_partition_error;
  for (const Partition& p : parts) {
    if (partition != 0 && partition != p.number) continue;
    if (p.offset + p.length > size) return image_not_fat_error;
    unsigned char boot[512];
    if (int read = store.read_at(p.offset, boot, sizeof boot)) return read;
    int holds = boot_refusal(boot);
    // A partition asked for by number is taken whatever its type says; the default choice needs a
    // type that allows FAT as well.
    if (holds == 0 && (partition != 0 || p.fat_type)) {
      at->offset = p.offset;
      at->length = p.length;
      return 0;
    }
    if (partition != 0) return holds;
    // The first file system recognized is the one reported: NTFS followed by exFAT gives the NTFS
    // error.
    if (holds != image_not_fat_error && refusal == image_no_fat_partition_error) refusal = holds;
  }
  return refusal;
}

}  // namespace morv
