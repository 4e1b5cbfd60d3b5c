// A directory of a drive, opened once. Every check, create, rename, remove
// and sync the POSIX host makes in a directory goes through its handle:
// no name is looked up again between a check and the act it guards, so a
// name swapped in the meantime (a link, a directory) never redirects a
// write.
//
// The directory is reached by the host path's real path, its links
// followed here one by one under the link rule (write_rule.h): a link
// that leads out of the drive is followed only when root or the user
// running the program owns it. The real path is then opened from the
// host's root one name at a time without following any link.
#pragma once

#include <string>

namespace morv {

// The real path of host_path, a path below the drive's root (canonical),
// every link on the way followed as the link rule allows (the last name's
// too when follow_last); names that do not exist are kept as written.
// ELOOP for a refused link, or a loop of links.
int follow_links(const std::string& root, const std::string& host_path,
                 bool follow_last, std::string* real);

class DriveDir {
 public:
  DriveDir() = default;
  ~DriveDir();
  DriveDir(const DriveDir&) = delete;
  DriveDir& operator=(const DriveDir&) = delete;

  // Opens the directory that holds host_path (below root), as
  // follow_links finds it; name() is then the last name, path() the real
  // path of that name.
  int open(const std::string& root, const std::string& host_path, bool follow_last);

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string name_, path_;
};

// Opens the real directory dir (an absolute path without links) from the
// host's root, one name at a time, following no link: the descriptor, or
// -1 with errno set.
int open_real_directory(const std::string& dir);

}  // namespace morv
