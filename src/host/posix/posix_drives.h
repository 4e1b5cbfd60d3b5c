// Drive letters on a POSIX host. The root of drive X is the directory named
// by MORV_DRIVE_X; drive C defaults to the start directory. A DOS path is
// resolved below its drive's root, each name looked up without regard to
// the case of a to z, and can never climb above that root.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace morv {

// The host path with every link resolved, or "" when there is none.
std::string canonical(const std::string& path);

class PosixDrives {
 public:
  using Getenv = std::function<const char*(const char* name)>;

  // start_dir is the directory the program was started in.
  PosixDrives(const Getenv& getenv, const std::string& start_dir);

  void set_drive(int n);
  int get_drive() const { return current_; }

  // The host path of a DOS path, or ENOENT when its drive does not exist.
  int resolve(const std::string& dos_path, std::string* host_path) const;
  // The same, with the root of the path's drive.
  int resolve(const std::string& dos_path, std::string* host_path,
              std::string* root) const;
  // The path a drive's variable names where nothing is, or "".
  const std::string& missing(int n) const { return drives_[n].missing; }
  // Its path from its drive's root (Host::full_path), or ENOENT.
  int full_path(const std::string& dos_path, std::string* full) const;

 private:
  struct Drive {
    bool exists = false;
    std::string root;              // canonical host directory
    std::vector<std::string> cwd;  // host names below the root
    std::string missing;           // what the variable named, not there
  };

  Drive drives_[26];
  int current_ = -1;
};

}  // namespace morv
