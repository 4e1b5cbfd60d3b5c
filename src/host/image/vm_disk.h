// Virtual machine disks as drives: qcow2, QED, VDI, VMDK, VHDX, dynamic
// VHD and Parallels images, read and written through QEMU's block layer,
// never by a reader of these formats of our own. For the run, morv starts
// qemu-nbd on the image with the format it found itself (QEMU never probes
// a file another user may have written), on a private socket handed to it,
// and reaches the virtual disk through libnbd (vm_disk_store.cc); the FAT
// layer, the journal beside the image and every check above it are the
// ones of a raw image. A build without libnbd (Windows among them) refuses
// such an image, saying what it needs (vm_disk_missing.cc).
#pragma once

#include <memory>
#include <string>

#include "host/image/image_store.h"

namespace morv {

struct VmDiskFormat {
  const char* driver;  // QEMU's name of the format ("qcow2", "vpc", ...)
  const char* name;    // as a person names it ("qcow2", "dynamic VHD", ...)
};

// The format of a virtual machine's disk, as disk_container (in
// volume_location.h) refuses it as a raw disk; null for any other failure.
const VmDiskFormat* vm_disk_format(int container_error);

// Opens the image at host_path: a raw one as open_image_store does, one of
// a virtual machine's formats through qemu-nbd. Same contract.
int open_disk_image_store(const std::string& host_path, bool read_only, bool wait,
                          void (*on_wait)(void*), void* context,
                          std::unique_ptr<ImageStore>* store);

// The virtual disk in the image at host_path, of the given format, through
// qemu-nbd: written through it, or served read-only for a preview
// (read_only) and where write_error says why the image cannot be written
// (as the raw file's store found it), which the store tells as its own.
// The wait for a program that holds the image (a running virtual machine)
// is bounded; without wait, busy_error at once.
int open_vm_disk_store(const std::string& host_path, const VmDiskFormat& format,
                       bool read_only, int write_error, bool wait, void (*on_wait)(void*),
                       void* context, std::unique_ptr<ImageStore>* store);

// A failure of a virtual machine disk, told in the words given: the error
// to return, whose text vm_disk_error_text gives (null for any other).
// Such errors count down from vm_disk_error_base.
constexpr int vm_disk_error_base = -1000;
int vm_disk_refusal(const std::string& text);
const char* vm_disk_error_text(int err);

}  // namespace morv
