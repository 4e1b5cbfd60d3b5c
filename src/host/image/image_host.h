// Drives that are disk images. MORV_DRIVE_X naming a regular file (not a
// directory) makes drive X the FAT file system in that image: the whole
// file, the first FAT partition of an MBR or GPT disk, or partition N when
// the name ends in "#N"; a fixed VHD's footer is kept. Inside, everything is as
// on DOS: 8.3 names without regard to case (long names are found too),
// the read-only attribute, hidden and system kept on a replaced file.
//
// The image host wraps the host of the machine and passes it every call
// that is not on an image drive. An image file is opened, locked and its
// journal taken up once, the first time a call needs it (for a run, the
// drive check asked of every drive the job names before its first
// change), for every drive on it; only a change waits for an image another program holds (a
// preview, which only reads, is told that it is in use). A preview's images
// (reads_only) are opened for reading only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/image/image_store.h"
#include "host/image/vm_disk.h"
#include "host/proxy_host.h"

namespace morv {

class Console;

struct ImageDrive {
  int drive = -1;         // 0 is A
  std::string host_path;  // the image file
  int partition = 0;      // the N of "#N", 0 for none
};

// The image drives the environment names, relative names taken from
// start_dir.
std::vector<ImageDrive> image_drives_from(const char* (*getenv)(const char*),
                                          const std::string& start_dir);

using OpenImageStore = int (*)(const std::string& host_path, bool read_only, bool wait,
                              void (*on_wait)(void*), void* context,
                              std::unique_ptr<ImageStore>* store);

// host, with the image drives in place of its drives of those letters; host
// itself when there are none. A run that has to wait for an image another
// run holds says so on console. Tests give their own way to open an image.
std::unique_ptr<Host> with_image_drives(std::unique_ptr<Host> host,
                                        const std::vector<ImageDrive>& drives,
                                        Console& console,
                                        OpenImageStore open = &open_disk_image_store);

}  // namespace morv
