/*
 * Loads libnbd with dlopen on the first call and looks up each entry of the call table by name,
 * then answers later calls from static state. The outcome is settled once per process: a failed
 * load is not tried again, and its reason is handed out each time.
 */
#include "host/image/libnbd_calls.h"

#include <dlfcn.h>

#include <cstring>

namespace morv {

namespace {

constexpr const char* library_name = "libnbd.so.0";

template <class Call>
bool find(void* library, const char* name, Call* call) {
  *call = reinterpret_cast<Call>(dlsym(library, name));
  return *call != nullptr;
}

}  // namespace

const LibnbdCalls* libnbd_calls(const char** library, std::string* failure) {
  *library = library_name;
  static LibnbdCalls calls;
  static int loaded = 0;  // 1 loaded, -1 not to be had
  static std::string why;
  if (loaded == 0) {
    // The handle is never closed, so the pointers kept in calls stay valid.
    void* lib = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    // A library that is there and cannot be mapped (an address-space
    // limit, say) is no library to install.
    const char* error = lib ? nullptr : dlerror();
    if (error && !std::strstr(error, "No such file")) why = error;
    // One missing symbol refuses the whole library: the chain stops there and loaded becomes -1,
    // with failure left empty because dlopen itself succeeded.
    bool all = lib && find(lib, "nbd_create", &calls.create) &&
               find(lib, "nbd_close", &calls.close) &&
               find(lib, "nbd_connect_unix", &calls.connect_unix) &&
               find(lib, "nbd_pread", &calls.pread) && find(lib, "nbd_pwrite", &calls.pwrite) &&
               find(lib, "nbd_flush", &calls.flush) &&
               find(lib, "nbd_shutdown", &calls.shutdown) &&
               find(lib, "nbd_get_size", &calls.get_size) &&
               find(lib, "nbd_get_block_size", &calls.get_block_size) &&
               find(lib, "nbd_aio_get_fd", &calls.aio_get_fd) &&
               find(lib, "nbd_get_errno", &calls.get_errno) &&
               find(lib, "nbd_get_error", &calls.get_error);
    loaded = all ? 1 : -1;
  }
  *failure = why;
  return loaded == 1 ? &calls : nullptr;
}

}  // namespace morv
