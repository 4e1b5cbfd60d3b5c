// What a build without the host's own copy links in the place of
// host_copy.cc: a backup copy always goes through the program's buffer.
#include "host/host.h"

namespace morv {

int copy_by_host(HostFile&, HostFile&, bool* copied) {
  *copied = false;
  return 0;
}

}  // namespace morv
