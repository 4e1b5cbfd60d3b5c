// libnbd, loaded when the first virtual machine disk is opened, not with
// the program: a run on other drives maps none of it (nor the TLS and
// XML libraries it brings) and costs no more memory or time for it.
#pragma once

#include <libnbd.h>

#include <string>

namespace morv {

struct LibnbdCalls {
  decltype(&nbd_create) create;
  decltype(&nbd_close) close;
  decltype(&nbd_connect_unix) connect_unix;
  decltype(&nbd_pread) pread;
  decltype(&nbd_pwrite) pwrite;
  decltype(&nbd_flush) flush;
  decltype(&nbd_shutdown) shutdown;
  decltype(&nbd_get_size) get_size;
  decltype(&nbd_get_block_size) get_block_size;
  decltype(&nbd_aio_get_fd) aio_get_fd;
  decltype(&nbd_get_errno) get_errno;
  decltype(&nbd_get_error) get_error;
};

// The calls, or null where the library cannot be loaded: *library is then
// its name, to install, and *failure the loader's reason where the library
// is there and could not be loaded all the same (empty otherwise).
const LibnbdCalls* libnbd_calls(const char** library, std::string* failure);

}  // namespace morv
