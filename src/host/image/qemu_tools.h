// The programs of QEMU's that virtual machine disks go through (qemu-nbd,
// qemu-img), found and run, and what an image names outside itself.
#pragma once

#include <string>
#include <vector>

#include "host/image/vm_disk.h"

namespace morv {

// The program's path on PATH, or "" where it is not.
std::string find_program(const std::string& name);

// Runs argv (argv[0] a path) to its end: its standard output in *out, the
// first line of its errors in *error_line. Returns its exit status, or -1
// where it could not run or did not end normally.
int run_program(const std::vector<std::string>& argv, std::string* out,
                std::string* error_line);

// The first line of the text written to fd from its start ("" for none).
std::string first_line_of(int fd);

// What the image at host_path (absolute) reads beside it: its backing
// files, a chain, each with the format written in the image before it, the
// extent files of a VMDK descriptor and a qcow2's external data file. Each
// must be a regular file inside the image's own folder (an image may come
// from another user, and qemu-nbd would open what it names); anything else
// is refused with its name. qemu_img is the path of qemu-img.
int check_files_named(const std::string& qemu_img, const std::string& host_path,
                      const VmDiskFormat& format);

}  // namespace morv
