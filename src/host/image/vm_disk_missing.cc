// A build without libnbd (Windows among them): a virtual machine's disk is
// refused, with what it needs.
#include "host/image/vm_disk.h"

namespace morv {

int open_vm_disk_store(const std::string&, const VmDiskFormat& format, bool, int, bool,
                       void (*)(void*), void*, std::unique_ptr<ImageStore>*) {
  std::string text = std::string("the drive's image is a ") + format.name + " image, which ";
#ifdef _WIN32
  text += "morv opens through qemu-nbd and libnbd, not on Windows: convert it to a raw "
          "disk (qemu-img convert -O raw) to use it here";
#else
  text += "needs a morv built with libnbd (install libnbd-dev and build morv again) and "
          "qemu-nbd (install qemu-utils)";
#endif
  return vm_disk_refusal(text);
}

}  // namespace morv
