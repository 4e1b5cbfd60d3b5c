#include "host/posix/posix_drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "host/drive_path.h"

namespace morv {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return i == a.size() && !b[i];
}


bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (const std::string& name : names) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

// The host's spelling of name in dir: the exact one if it exists, else the
// first case-insensitive match in byte order, else name as written.
std::string host_name(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return name;
  std::string best;
  bool found = false;
  while (dirent* e = readdir(d.get())) {
    if (same_name(name, e->d_name) && (!found || e->d_name < best)) {
      best = e->d_name;
      found = true;
    }
  }
  return found ? best : name;
}

}  // namespace

std::string canonical(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr),
                                             std::free);
  return real ? std::string(real.get()) : std::string();
}

PosixDrives::PosixDrives(const Getenv& getenv, const std::string& start_dir) {
  std::string start = canonical(start_dir);
  for (int n = 0; n < 26; ++n) {
    std::string var = "MORV_DRIVE_";
    var += static_cast<char>('A' + n);
    const char* value = getenv(var.c_str());
    std::string dir;
    // A relative value, and drive C by default, need the start directory:
    // without it (it was removed) they name nothing, never the host's root.
    // Nor is the host's root drive C because a run was started there: only
    // a variable makes it a drive.
    if (value && *value && value[0] == '/')
      dir = value;
    else if (value && *value && !start.empty())
      dir = start + "/" + value;
    else if (!value && n == 2 && start != "/")
      dir = start;  // drive C is "the directory I am in"
    struct stat st;
    if (value && *value && !dir.empty() && lstat(dir.c_str(), &st) != 0 && errno == ENOENT)
      drives_[n].missing = dir;
    if (dir.empty() || !is_directory(dir)) continue;
    std::string root = canonical(dir);
    if (root.empty()) continue;
    drives_[n].exists = true;
    drives_[n].root = root;
  }

  // The start drive is the one whose root holds the start directory, the
  // deepest such root; its current directory is where the program started.
  size_t depth = 0;
  for (int n = 0; n < 26; ++n) {
    const std::string& root = drives_[n].root;
    if (!drives_[n].exists || start.empty()) continue;
    bool inside = start == root || root == "/" ||
                  start.compare(0, root.size() + 1, root + "/") == 0;
    if (inside && (current_ < 0 || root.size() > depth)) {
      current_ = n;
      depth = root.size();
    }
  }
  if (current_ >= 0) {
    std::string below = start.substr(depth);
    size_t pos = 0;
    while (pos < below.size()) {
      size_t end = below.find('/', pos);
      if (end == std::string::npos) end = below.size();
      if (end > pos) drives_[current_].cwd.push_back(below.substr(pos, end - pos));
      pos = end + 1;
    }
    return;
  }
  if (drives_[2].exists) {
    current_ = 2;
    return;
  }
  for (int n = 0; n < 26 && current_ < 0; ++n)
    if (drives_[n].exists) current_ = n;
}

void PosixDrives::set_drive(int n) {
  if (n >= 0 && n < 26 && drives_[n].exists) current_ = n;
}

int PosixDrives::resolve(const std::string& dos_path,
                         std::string* host_path) const {
  std::string root;
  return resolve(dos_path, host_path, &root);
}

int PosixDrives::resolve(const std::string& dos_path, std::string* host_path,
                         std::string* root) const {
  DosPath path = parse_dos_path(dos_path, current_);
  if (path.drive < 0 || !drives_[path.drive].exists) return ENOENT;
  const Drive& d = drives_[path.drive];
  std::vector<std::string> names;
  for (const std::string& name : names_below_root(path, d.cwd))
    names.push_back(host_name(join(d.root, names), name));
  *host_path = join(d.root, names);
  *root = d.root;
  return 0;
}

int PosixDrives::full_path(const std::string& dos_path, std::string* full) const {
  DosPath path = parse_dos_path(dos_path, current_);
  if (path.drive < 0 || !drives_[path.drive].exists) return ENOENT;
  *full = full_dos_path(path.drive, names_below_root(path, drives_[path.drive].cwd));
  return 0;
}

}  // namespace morv
