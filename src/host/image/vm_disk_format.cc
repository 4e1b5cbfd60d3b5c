// The store of an image by its format (volume_location.h tells it).
#include <vector>

#include "host/host.h"
#include "host/image/vm_disk.h"
#include "host/image/volume_location.h"

namespace morv {

namespace {

const VmDiskFormat qcow2 = {"qcow2", "qcow2"}, qed = {"qed", "QED"}, vdi = {"vdi", "VDI"},
                   vmdk = {"vmdk", "VMDK"}, vhdx = {"vhdx", "VHDX"},
                   vpc = {"vpc", "dynamic VHD"}, parallels = {"parallels", "Parallels"};

}  // namespace

const VmDiskFormat* vm_disk_format(int container) {
  switch (container) {
    case image_qcow2_error: return &qcow2;
    case image_qed_error: return &qed;
    case image_vdi_error: return &vdi;
    case image_vmdk_error: return &vmdk;
    case image_vhdx_error: return &vhdx;
    case image_dynamic_vhd_error: return &vpc;
    case image_parallels_error: return &parallels;
    default: return nullptr;
  }
}

int open_disk_image_store(const std::string& host_path, bool read_only, bool wait,
                          void (*on_wait)(void*), void* context,
                          std::unique_ptr<ImageStore>* store) {
  std::unique_ptr<ImageStore> file;
  if (int err = open_image_store(host_path, read_only, wait, on_wait, context, &file))
    return err;
  uint64_t raw_size;
  const VmDiskFormat* format = vm_disk_format(disk_container(*file, &raw_size));
  if (!format) {
    *store = std::move(file);  // what it holds is told as it is opened
    return 0;
  }
  // qemu-nbd takes QEMU's own locks on the image in place of ours.
  int write_error = file->write_error();
  file.reset();
  return open_vm_disk_store(host_path, *format, read_only, write_error, wait, on_wait, context,
                            store);
}

namespace {

// One text for each failure told, kept for the run.
std::vector<std::string>& refusal_texts() {
  static std::vector<std::string>* texts = new std::vector<std::string>;
  return *texts;
}

}  // namespace

int vm_disk_refusal(const std::string& text) {
  std::vector<std::string>& texts = refusal_texts();
  size_t i = 0;
  while (i < texts.size() && texts[i] != text) ++i;
  if (i == texts.size()) texts.push_back(text);
  return vm_disk_error_base - static_cast<int>(i);
}

const char* vm_disk_error_text(int err) {
  const std::vector<std::string>& texts = refusal_texts();
  if (err > vm_disk_error_base || err <= vm_disk_error_base - static_cast<int>(texts.size()))
    return nullptr;
  return texts[static_cast<size_t>(vm_disk_error_base - err)].c_str();
}

}  // namespace morv
