/*
 * Gives Host its default inspect and prospect, built on the virtual open_read and host_path, and
 * adds a textual parent-directory split and a loop that reads a file to its end.
 */
#include "host/host.h"

#include <cerrno>
#include <vector>

#include "host/memory.h"

namespace morv {

int Host::inspect(const std::string& path, PathInfo* info) {
  *info = PathInfo();
  std::unique_ptr<HostFile> file;
  int err = open_read(path, &file);
  // A missing path is an answer, not a failure: the fresh *info already says so.
  if (err == ENOENT) return 0;
  if (err == EISDIR) {
    info->kind = info->reaches = PathInfo::directory;
    return 0;
  }
  if (err == not_regular_error) {
    info->kind = info->reaches = PathInfo::other;
    return 0;
  }
  if (err != 0) return err;
  info->kind = info->reaches = PathInfo::file;
  info->stat = file->stat();
  file->close();
  return 0;
}

int Host::prospect(const std::string& path, Prospect* prospect) {
  if (int err = host_path(path, &prospect->name)) return err;
  prospect->reached = prospect->name;
  return inspect(path, &prospect->now);
}

std::string parent_directory(const std::string& path) {
  size_t prefix = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  size_t end = path.size();
  while (end > prefix && path[end - 1] != '\\' && path[end - 1] != '/') --end;
  // No separator: the drive's current directory.
  if (end == prefix) return path.substr(0, prefix) + ".";
  // The root keeps its separator, or "C:\x" would give "C:", the drive's current directory;
  // "C:\a\b" gives "C:\a".
  return path.substr(0, end - 1 == prefix ? end : end - 1);
}

int read_all(HostFile& file, std::string* bytes) {
  std::vector<char> buf(file_block_size());
  for (;;) {
    int err = 0;
    long n = file.read(buf.data(), buf.size(), &err);
    // On failure, bytes from earlier rounds stay in *bytes.
    if (n < 0) return err;
    if (n == 0) return 0;
    if (!append_or_fail(*bytes, buf.data(), static_cast<size_t>(n)))
      return ENOMEM;
  }
}

}  // namespace morv
