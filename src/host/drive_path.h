// DOS paths, the same on every host that maps drives itself: an optional
// drive prefix "X:" (letter in any case), then names separated by "\" or
// "/". A separator right after the prefix makes the path absolute on its
// drive; otherwise it goes on from that drive's current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

struct DosPath {
  int drive = -1;  // 0 is A; the current drive when the path names none
  bool absolute = false;
  std::vector<std::string> names;  // empty names and "." dropped
};

DosPath parse_dos_path(std::string_view path, int current_drive);

// The names below the drive's root that path leads to from cwd (the names
// of the drive's current directory). ".." removes the name before it and
// stays at the root, so no path climbs above its drive.
std::vector<std::string> names_below_root(const DosPath& path,
                                          const std::vector<std::string>& cwd);

// "X:\NAME\NAME" for names below the root of drive (0 is A), "X:\" for the
// root itself.
std::string full_dos_path(int drive, const std::vector<std::string>& names);

}  // namespace morv
