// An image store that loses power on purpose, for the crash sweep of image
// drives. Writes are held in memory until a sync puts them on the image
// below, as a disk's cache holds them; at the chosen call the power goes:
// what was not synced is lost (or kept, or kept with its last write torn in
// half), a journal being written is lost or torn, and the process ends at
// once with status 99.
#pragma once

#include <memory>
#include <string>

#include "host/image/image_store.h"
#include "host/image/vm_disk.h"

namespace morv {

enum class PowerCut { lose, keep, tear };

// Cuts the power before the k-th write, sync or journal call of every store
// opened from now on (counted together, from 1); 0 never does.
void cut_power_at(long k, PowerCut how);
// The calls counted so far.
long power_cut_points();

// open_disk_image_store (a virtual machine disk through qemu-nbd too), with
// the store wrapped.
int open_power_cut_store(const std::string& host_path, bool read_only, bool wait,
                         void (*on_wait)(void*), void* context,
                         std::unique_ptr<ImageStore>* store);

}  // namespace morv
