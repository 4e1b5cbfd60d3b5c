// The preview's host: it wraps the real host, reads the real files and
// keeps every change in memory. Writes, renames, deletes and new
// directories land in the overlay, never on the disk; no lock is taken and
// no directory synced.
// Each call answers as the real host would, from the overlay where it
// holds the path and from the disk otherwise, so a run over it meets the
// same failures as a real run (a read-only file, a missing directory, a
// symbolic link where a new file is made).
//
// Paths are told apart by their host path, so the names of one file in
// different case are one entry. A file reached through a symbolic link is
// held under the link's own path.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/proxy_host.h"

namespace morv {

class OverlayHost : public ProxyHost {
 public:
  explicit OverlayHost(Host& real) : ProxyHost(real) {}

  // What the overlay holds for a host path: false when the file there is
  // as it is on the disk; otherwise *bytes is its text, and *removed tells
  // that the overlay has deleted it.
  bool held(const std::string& host_path, std::string* bytes,
            bool* removed) const;
  // Whether what was written to the output stream so far ends a line.
  bool output_at_line_start() const { return output_at_line_start_; }

  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  // Nothing of the overlay is on the disk to be made durable.
  int sync_dir(const std::string& /*path*/) override { return 0; }
  // A preview changes nothing, so it never waits for a run.
  int lock_run(const std::string& /*path*/, bool /*wait*/) override { return 0; }
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to) override;
  int inspect(const std::string& path, PathInfo* info) override;
  void out(std::string_view text) override;

 private:
  // A path the overlay has written, made or removed.
  struct Entry {
    PathInfo::Kind kind = PathInfo::missing;  // missing: removed
    std::shared_ptr<std::string> bytes;       // of a file
    FileStat stat;
  };
  // What path names now, and the key it is held under.
  int look(const std::string& path, std::string* key, PathInfo* info);
  // 0 when the directory that holds path exists, else ENOENT or ENOTDIR.
  int check_parent(const std::string& path);
  int take_from_disk(const std::string& path, Entry* entry);

  Entry new_file(const FileStat& like);

  std::map<std::string, Entry> entries_;
  unsigned long long next_identity_ = 1;
  bool output_at_line_start_ = true;
};

}  // namespace morv
