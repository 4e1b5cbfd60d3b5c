#include "host/host.h"
#include "host/image/vm_disk.h"

namespace morv {

const char* image_error_text(int err) {
  switch (err) {
    case image_not_fat_error:
      return "the drive's image holds no FAT file system";
    case image_exfat_error:
      return "the drive's image holds an exFAT file system, not FAT";
    case image_ntfs_error:
      return "the drive's image holds an NTFS file system, not FAT";
    case image_qcow2_error:
      return "the drive's image is a qcow2 image, not a raw disk";
    case image_dynamic_vhd_error:
      return "the drive's image is a dynamic VHD, not a fixed one";
    case image_no_partition_error:
      return "the drive's image has no such partition";
    case image_check_error:
      return "the drive's FAT file system needs checking (fsck.fat or CHKDSK) first";
    default:
      return vm_disk_error_text(err);
  }
}

}  // namespace morv
