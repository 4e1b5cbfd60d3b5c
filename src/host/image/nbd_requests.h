// NBD requests made on a connection's socket by hand, for the interrupt
// handler, where libnbd's calls are not safe (they allocate and lock): a
// write and a flush, each sent and its reply awaited, with async-signal-
// safe calls only. The connection must be idle: no request of libnbd's
// under way (vm_disk_store.cc holds the signals over each of its calls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace morv {

// 0, or an errno value (EIO for an error the server replied).
int nbd_request_write(int fd, uint64_t offset, const void* data, uint32_t length);
int nbd_request_flush(int fd);

}  // namespace morv
