#include "host/posix/posix_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "host/write_rule.h"

namespace morv {

namespace {

std::deque<std::string> names_of(const std::string& path) {
  std::deque<std::string> names;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) names.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path.empty() ? "/" : path;
}

bool inside(const std::string& root, const std::string& path) {
  return root == "/" || path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

// Where a link's text leads from the directory at, "." and ".." taken as
// written: the link rule asks only where the link itself points.
std::string lexical_target(const std::vector<std::string>& at, const std::string& text) {
  std::vector<std::string> names = text[0] == '/' ? std::vector<std::string>() : at;
  for (const std::string& name : names_of(text)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return joined(names);
}

}  // namespace

int follow_links(const std::string& root, const std::string& host_path,
                 bool follow_last, std::string* real) {
  std::deque<std::string> rest = names_of(host_path);
  std::vector<std::string> done;
  int links = 0;
  const unsigned user = static_cast<unsigned>(geteuid());
  while (!rest.empty()) {
    std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(name);
    if (rest.empty() && !follow_last) break;
    std::string path = joined(done);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++links > 40) return ELOOP;
    std::vector<char> text(static_cast<size_t>(st.st_size) + 256);
    ssize_t n = readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return n < 0 ? errno : ELOOP;
    std::string target(text.data(), static_cast<size_t>(n));
    done.pop_back();
    // Outside the drive already (through a link the rule let by), a link
    // that does not come back is judged as one that leads out.
    bool leaves = !inside(root, lexical_target(done, target));
    if (int err = link_refusal(leaves, st.st_uid, user)) return err;
    if (target[0] == '/') done.clear();
    std::deque<std::string> more = names_of(target);
    rest.insert(rest.begin(), more.begin(), more.end());
  }
  *real = joined(done);
  return 0;
}

int open_real_directory(const std::string& dir) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : names_of(dir)) {
    if (fd < 0) return fd;
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    ::close(fd);
    errno = err;
    fd = next;
  }
  return fd;
}

DriveDir::~DriveDir() {
  if (fd_ >= 0) ::close(fd_);
}

int DriveDir::open(const std::string& root, const std::string& host_path, bool follow_last) {
  if (int err = follow_links(root, host_path, follow_last, &path_)) return err;
  size_t slash = path_.rfind('/');
  name_ = path_.substr(slash + 1);
  if (name_.empty()) name_ = ".";  // the host's root itself
  fd_ = open_real_directory(slash == 0 ? "/" : path_.substr(0, slash));
  // A name that became a link since it was followed is refused, never
  // followed unchecked.
  return fd_ < 0 ? errno : 0;
}

}  // namespace morv
