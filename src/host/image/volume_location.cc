/*
 * Finds the bytes of an image that hold its FAT volume, from its first sector, its last 512 bytes
 * and the boot sectors its partition table points to. locate_volume turns away container formats
 * first, takes a fixed VHD's footer off the size, then tries the image as a bare volume and only
 * after that as an MBR disk. One boot sector test serves both cases, and a sector that fails it is
 * turned into the error that fits it best. The location is filled in only on success.
 */
#include "host/image/volume_location.h"

#include <cerrno>
#include <cstring>

#include "host/host.h"

namespace morv {

namespace {

// Takes at most 4 bytes: 00 02 at p gives 0x0200, or 512.
uint32_t little(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// VHD footers are big-endian, unlike the FAT and MBR fields.
uint32_t big(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool names_file_system(const unsigned char* sector, const char* name) {
  return std::memcmp(sector + 3, name, 8) == 0;
}

// What a boot sector that is no FAT one holds, as a failure.
int refusal_of(const unsigned char* sector) {
  if (names_file_system(sector, "EXFAT   ")) return image_exfat_error;
  if (names_file_system(sector, "NTFS    ")) return image_ntfs_error;
  return image_not_fat_error;
}

bool is_fat_partition_type(unsigned char type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:  // hidden
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_fat_boot_sector(const unsigned char* s) {
  uint32_t sector_size = little(s + 11, 2);
  uint32_t cluster_sectors = s[13];
  bool jump = s[0] == 0xEB || s[0] == 0xE9;
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero would
  // pass that test, so it is ruled out apart.
  bool sizes = (sector_size == 512 || sector_size == 1024 || sector_size == 2048 ||
                sector_size == 4096) &&
               cluster_sectors != 0 && (cluster_sectors & (cluster_sectors - 1)) == 0;
  bool layout = little(s + 14, 2) != 0 && s[16] != 0 && (s[21] == 0xF0 || s[21] >= 0xF8);
  // The sector count is in the 16-bit field or, when that is 0, in the 32-bit one.
  bool total = little(s + 19, 2) != 0 || little(s + 32, 4) != 0;
  return jump && sizes && layout && total;
}

int locate_volume(ImageStore& store, int partition, VolumeLocation* at) {
  uint64_t size = store.size();
  unsigned char sector[512];
  if (size < sizeof sector) return image_not_fat_error;
  if (int err = store.read_at(0, sector, sizeof sector)) return err;
  if (std::memcmp(sector, "QFI\xfb", 4) == 0) return image_qcow2_error;
  if (std::memcmp(sector, "conectix", 8) == 0) return image_dynamic_vhd_error;
  // A fixed VHD is the raw disk followed by its footer.
  unsigned char footer[512];
  if (int err = store.read_at(size - sizeof footer, footer, sizeof footer)) return err;
  if (std::memcmp(footer, "conectix", 8) == 0) {
    if (big(footer + 60) != 2) return image_dynamic_vhd_error;
    // From here on no volume or partition may reach into the footer.
    size -= sizeof footer;
  }
  if (is_fat_boot_sector(sector)) {
    // A bare volume answers to "#1" as well as to no number.
    if (partition > 1) return image_no_partition_error;
    at->offset = 0;
    at->length = size;
    return 0;
  }
  // NTFS and exFAT boot sectors end in 55 AA too, so they are ruled out before the sector is read
  // as a partition table.
  if (sector[510] != 0x55 || sector[511] != 0xAA || refusal_of(sector) != image_not_fat_error)
    return refusal_of(sector);
  int refusal = partition != 0 ? image_no_partition_error : image_not_fat_error;
  for (int n = 1; n <= 4; ++n) {
    const unsigned char* entry = sector + 446 + 16 * (n - 1);
    uint64_t first = little(entry + 8, 4), count = little(entry + 12, 4);
    if (entry[4] == 0 || count == 0 || (partition != 0 && partition != n)) continue;
    uint64_t offset = first * 512, length = count * 512;
    if (offset + length > size) return image_not_fat_error;
    unsigned char boot[512];
    if (int err = store.read_at(offset, boot, sizeof boot)) return err;
    // A partition asked for by number counts whatever its type byte says; the search without a
    // number also wants a likely type.
    if (is_fat_boot_sector(boot) &&
        (partition != 0 || is_fat_partition_type(entry[4]) || entry[4] == 0x07)) {
      at->offset = offset;
      at->length = length;
      return 0;
    }
    // Without a number the first telling refusal stays: NTFS in partition 1 and unknown data in 2
    // still reports NTFS.
    if (partition != 0 || refusal == image_not_fat_error) refusal = refusal_of(boot);
  }
  return refusal;
}

}  // namespace morv
