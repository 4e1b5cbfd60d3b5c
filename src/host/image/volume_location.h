// Where the FAT volume of a disk image lies: the whole file (a floppy, a
// "superfloppy"), a partition of an MBR disk, or either inside a fixed VHD,
// whose 512-byte footer is kept as it is. What is none of these is refused
// with a failure that says what the file is.
#pragma once

#include <cstdint>

#include "host/image/image_store.h"

namespace morv {

struct VolumeLocation {
  uint64_t offset = 0;  // bytes from the start of the image
  uint64_t length = 0;
};

// partition is the N of "hdd.img#N" (1 to 4), or 0 for the first FAT
// partition or the bare volume.
int locate_volume(ImageStore& store, int partition, VolumeLocation* at);

// Whether a boot sector holds a FAT BIOS parameter block.
bool is_fat_boot_sector(const unsigned char* sector);

}  // namespace morv
