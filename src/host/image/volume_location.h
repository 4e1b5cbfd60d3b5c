// Where the FAT volume of a disk image lies: the whole file (a floppy, a
// "superfloppy"), a partition of an MBR disk (#1 to #4 its entries, #5 and
// up the logical partitions of its extended one) or of a GPT disk (#N its
// entry N), in logical sectors of 512 or 4096 bytes, or any of these inside
// a fixed VHD, whose 512-byte footer is kept as it is. What is none of
// these is refused with a failure that says what the file is.
#pragma once

#include <cstdint>

#include "host/image/image_store.h"

namespace morv {

struct VolumeLocation {
  uint64_t offset = 0;  // bytes from the start of the image
  uint64_t length = 0;
};

// What holds the raw disk: 0 and *raw_size its bytes (a fixed VHD's less
// its footer) for a raw disk, or the failure that names the format of a
// virtual machine's disk (qcow2, QED, VDI, VMDK, VHDX, a dynamic VHD,
// Parallels). The one place a disk's format is told.
int disk_container(ImageStore& store, uint64_t* raw_size);

// partition is the N of "hdd.img#N", or 0 for the first FAT partition or
// the bare volume.
int locate_volume(ImageStore& store, int partition, VolumeLocation* at);

// Whether a boot sector holds a FAT BIOS parameter block.
bool is_fat_boot_sector(const unsigned char* sector);

}  // namespace morv
