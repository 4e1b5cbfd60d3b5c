/*
 * Turns a plan from the environment into a callback on the host, which puts a planted object at
 * each name of the chosen call. Files planted as held gather in one process-wide list, which the
 * report reads, so set_adversary comes before the run and report_adversary after it.
 */
#include "adversary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace morv {

namespace {

constexpr unsigned nobody = 65534;

struct Held {
  std::string path;
  // Not closed here: while it is open, the file's inode number cannot pass to another file.
  int fd;
};

std::vector<Held>& held() {
  static std::vector<Held> files;
  return files;
}

std::vector<std::string> names_of(const std::string& what) {
  std::vector<std::string> names;
  // "a -> b" gives "a" and "b"; without an arrow the whole text is one name.
  size_t arrow = what.find(" -> ");
  names.push_back(what.substr(0, arrow));
  if (arrow != std::string::npos) names.push_back(what.substr(arrow + 4));
  return names;
}

void plant(const std::string& kind, const std::string& outside, const std::string& path) {
  struct stat st;
  // lstat, so that a symbolic link is itself replaced, whatever it points to.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    unlink(path.c_str());
  }
  int made = -1;
  if (kind == "link") {
    made = symlink(outside.c_str(), path.c_str());
  } else if (kind == "fifo") {
    made = mkfifo(path.c_str(), 0666);
  } else if (kind == "dir") {
    made = mkdir(path.c_str(), 0777);
  } else if (kind == "held") {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && write(fd, "planted\n", 8) == 8) held().push_back({path, fd});
    made = fd >= 0 ? 0 : -1;
  }
  // lchown changes a planted link itself; chown would follow it to outside.
  if (made == 0 && geteuid() == 0 && lchown(path.c_str(), nobody, nobody) != 0)
    std::perror("adversary: lchown");
}

}  // namespace

void set_adversary(FaultHost& host, Host& real, const std::string& format_file) {
  const char* plan = std::getenv("MORV_PLANT");
  if (!plan) return;
  std::string s = plan;
  // Only the first two colons split: "3:link:/tmp/a:b" gives 3, "link" and "/tmp/a:b".
  size_t a = s.find(':'), b = s.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) return;
  int at = std::atoi(s.c_str());
  std::string kind = s.substr(a + 1, b - a - 1), outside = s.substr(b + 1);
  // real is held by reference, so it must outlive the callback.
  host.watch([&real, at, kind, outside, format_file](int k, const std::string& what) {
    if (k != at || what == format_file) return;
    for (const std::string& name : names_of(what)) {
      std::string path;
      if (real.host_path(name, &path) == 0) plant(kind, outside, path);
    }
  });
}

void report_adversary() {
  const char* report = std::getenv("MORV_PLANT_REPORT");
  if (!report) return;
  FILE* f = std::fopen(report, "w");
  if (!f) return;
  for (const Held& h : held()) {
    struct stat st;
    // Asked of the descriptor, so a path since renamed or replaced still reports the planted file.
    if (fstat(h.fd, &st) == 0)
      std::fprintf(f, "%s %llu %llu\n", h.path.c_str(),
                   static_cast<unsigned long long>(st.st_dev),
                   static_cast<unsigned long long>(st.st_ino));
  }
  std::fclose(f);
}

}  // namespace morv
