/*
 * Turns the error codes of image drives into sentences for the user. Fixed texts are literals; the
 * stale journal's text is built beforehand by name_stale_journal and kept in one string for the
 * whole process, so the journal has to be named before its error is put into words.
 */
#include "host/image/image_errors.h"

#include <string>

#include "host/host.h"
#include "host/image/vm_disk.h"

namespace morv {

namespace {

// A function-local static is built on first use and lives to the end of the program, so pointers
// into it outlast the calls that hand them out.
std::string& stale_journal_text() {
  static std::string text;
  return text;
}

}  // namespace

// ImageHost::open_disk calls this as soon as recover() reports the mismatch. A later call replaces
// the text and invalidates pointers image_error_text gave out for it.
void name_stale_journal(const std::string& journal) {
  stale_journal_text() =
      "the drive's image was written by another program after a run of morv was cut off; "
      "its journal " + journal + " no longer fits it: check the file system (fsck.fat or "
      "CHKDSK), then remove the journal";
}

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
    case image_qed_error:
      return "the drive's image is a QED image, not a raw disk";
    case image_vdi_error:
      return "the drive's image is a VDI image, not a raw disk";
    case image_vmdk_error:
      return "the drive's image is a VMDK image, not a raw disk";
    case image_vhdx_error:
      return "the drive's image is a VHDX image, not a raw disk";
    case image_parallels_error:
      return "the drive's image is a Parallels image, not a raw disk";
    case image_dynamic_vhd_error:
      return "the drive's image is a dynamic VHD, not a fixed one";
    case image_no_partition_error:
      return "the drive's image has no such partition";
    case image_no_fat_partition_error:
      return "the drive's image is a partitioned disk without a FAT partition";
    case image_check_error:
      return "the drive's FAT file system needs checking (fsck.fat or CHKDSK) first";
    case image_busy_error:
      return "the drive's image is in use by another program (an emulator or virtual "
             "machine that runs from it?)";
    case image_stale_journal_error:
      // Empty means no journal has been named yet, so the text goes without a path.
      return stale_journal_text().empty()
                 ? "the drive's image no longer fits the journal beside it"
                 : stale_journal_text().c_str();
    default:
      return vm_disk_error_text(err);
  }
}

}  // namespace morv
