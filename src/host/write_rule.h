// When a file may be written at a path: one rule for every host, over what
// the host can tell about the path. Each host fills in PathFacts its own
// way (a stat, a handle's attributes, DOS's attributes and true name, an
// in-memory entry) and asks write_refusal; none decides for itself.
#pragma once

#include "host/host.h"

namespace morv {

// What a path holds, the path itself not followed when it is a link.
struct PathFacts {
  // missing: nothing there, or a file this very write has just made;
  // link: a symbolic link or another kind of reparse point;
  // other: a device, a FIFO or a socket.
  PathInfo::Kind kind = PathInfo::missing;
  bool read_only = false;  // owner write bit clear, or the read-only attribute
  bool same_file = false;  // it is the file the new one is to stand in for
  unsigned long long links = 1;  // names of the file, its own included
};

enum class WriteUse {
  // Asked only (Host::check_write): may a file be put at the path?
  check,
  // The file there is taken up, emptied and written where it stands
  // ("temp.ffp"): it must not be a file of other names as well.
  empty_in_place,
};

// 0 when a file may be written at the path, else why not: ELOOP for a
// link (a link is a name of its own, never the file it names),
// same_file_error, EISDIR, not_regular_error for anything else but a
// regular file (a device, a FIFO, a socket),
// EACCES for a read-only file, and when emptied in place,
// other_links_error for a file of several names.
int write_refusal(const PathFacts& found, WriteUse use);

// Whether a symbolic link may be followed. One that stays inside its drive
// may; one that leads out of it (an absolute target elsewhere, or ".."
// above the drive's root) only when it belongs to root or to the user
// running the program, since no other user may make the program write
// outside the drive: ELOOP, the system text of a refused link, otherwise.
int link_refusal(bool leaves_drive, unsigned owner, unsigned user);

}  // namespace morv
