/*
 * Passes the copy to from's own copy_into, unchanged.
 */
#include "host/host.h"

namespace morv {

int copy_by_host(HostFile& from, HostFile& to, bool* copied) {
  return from.copy_into(to, copied);
}

}  // namespace morv
