#include "host/write_rule.h"

#include <cerrno>

namespace morv {

int write_refusal(const PathFacts& found, WriteUse use) {
  switch (found.kind) {
    case PathInfo::missing:
      return 0;
    case PathInfo::link:
      return ELOOP;
    default:
      break;
  }
  // Writing the very file to be copied from would empty it first.
  if (found.same_file) return same_file_error;
  if (found.kind == PathInfo::directory) return EISDIR;
  // A device, a FIFO, a socket: never opened, never waited for.
  if (found.kind != PathInfo::file) return not_regular_error;
  // A read-only file is never written: DOS would not let it be.
  if (found.read_only) return EACCES;
  // Emptying a file of several names would change the others too.
  if (use == WriteUse::empty_in_place && found.links > 1) return other_links_error;
  return 0;
}

int link_refusal(bool leaves_drive, unsigned owner, unsigned user) {
  return leaves_drive && owner != 0 && owner != user ? ELOOP : 0;
}

}  // namespace morv
