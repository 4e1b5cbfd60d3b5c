// Which virtual machine's format an image is in, by the marks each format
// puts at its start (a dynamic VHD also at its end), and the choice of
// store it makes.
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/image/vm_disk.h"

namespace morv {

namespace {

const VmDiskFormat qcow2 = {"qcow2", "qcow2"}, qed = {"qed", "QED"}, vdi = {"vdi", "VDI"},
                   vmdk = {"vmdk", "VMDK"}, vhdx = {"vhdx", "VHDX"},
                   vpc = {"vpc", "dynamic VHD"}, parallels = {"parallels", "Parallels"};

bool starts(const unsigned char* bytes, const char* mark) {
  return std::memcmp(bytes, mark, std::strlen(mark)) == 0;
}

uint32_t big(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const VmDiskFormat* vm_disk_format(const unsigned char* head, const unsigned char* tail) {
  if (starts(head, "QFI\xfb") && (big(head + 4) == 2 || big(head + 4) == 3)) return &qcow2;
  if (std::memcmp(head, "QED\0", 4) == 0) return &qed;
  if (std::memcmp(head + 0x40, "\x7f\x10\xda\xbe", 4) == 0) return &vdi;
  // A sparse extent, or the descriptor of flat (or sparse) extent files.
  if (starts(head, "KDMV") || starts(head, "COWD") || starts(head, "# Disk DescriptorFile"))
    return &vmdk;
  if (starts(head, "vhdxfile")) return &vhdx;
  if (starts(head, "WithoutFreeSpace") || starts(head, "WithouFreSpacExt")) return &parallels;
  // A dynamic or differencing VHD copies its footer to its start; a fixed
  // one is a raw disk with the footer at its end only.
  if (starts(head, "conectix")) return &vpc;
  if (starts(tail, "conectix") && big(tail + 60) != 2) return &vpc;
  return nullptr;
}

int open_disk_image_store(const std::string& host_path, bool wait, void (*on_wait)(void*),
                          void* context, std::unique_ptr<ImageStore>* store) {
  std::unique_ptr<ImageStore> file;
  if (int err = open_image_store(host_path, wait, on_wait, context, &file)) return err;
  unsigned char head[512] = {}, tail[512] = {};
  uint64_t size = file->size();
  if (size >= sizeof head) {
    if (int err = file->read_at(0, head, sizeof head)) return err;
    if (int err = file->read_at(size - sizeof tail, tail, sizeof tail)) return err;
  }
  const VmDiskFormat* format = vm_disk_format(head, tail);
  if (!format) {
    *store = std::move(file);
    return 0;
  }
  // qemu-nbd takes QEMU's own locks on the image in place of ours.
  file.reset();
  return open_vm_disk_store(host_path, *format, wait, on_wait, context, store);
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
