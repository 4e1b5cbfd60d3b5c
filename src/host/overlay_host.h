// The preview's host: it wraps the real host, reads the real files and
// keeps every change in memory. Writes, renames, deletes and new
// directories land in the overlay, never on the disk; no lock is taken and
// no directory synced.
// Each call answers as the real host would, from the overlay where it
// holds the path and from the disk otherwise, so a run over it meets the
// same failures as a real run (a read-only file, a missing directory, a
// symbolic link where a new file is made).
//
// Paths are told apart by the host's name for them, links of their
// directories followed, so that the names of one file (in different case,
// through `..` or a linked directory) are one entry; a replace through a
// symbolic link lands on the file the link names, as in a run. The disk
// does not change under a preview, so what the host tells about a path is
// asked once: a name that is missing costs one look at its directory, as
// in a run, not one for every call.
#pragma once

#include <memory>
#include <string>

#include "host/name_table.h"
#include "host/proxy_host.h"

namespace morv {

class OverlayHost : public ProxyHost {
 public:
  explicit OverlayHost(Host& real) : ProxyHost(real) {}

  // What the overlay holds for a host path: false when the file there is
  // as it is on the disk; otherwise *bytes is its text, or null when the
  // overlay has deleted it.
  bool held(const std::string& host_path,
            std::shared_ptr<const std::string>* bytes) const;
  // The host's name that a replace of path would replace now.
  int replaced_name(const std::string& path, std::string* host_path);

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
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override;
  int inspect(const std::string& path, PathInfo* info) override;

 private:
  // A path the overlay has written, made or removed.
  struct Entry {
    PathInfo::Kind kind = PathInfo::missing;  // missing: removed
    std::shared_ptr<std::string> bytes;       // of a file
    FileStat stat;
    // Of a DOS path looked at (known_): what the host tells of it while
    // drive is current (a relative path names another file on another
    // drive); no name when it is yet to be asked.
    Prospect prospect;
    int drive = -1;
  };
  // What the host tells of path, asked once.
  int know(const std::string& path, const Prospect** prospect);
  // What path names now, and the key it is held under; *prospect, when
  // asked for, is what the host tells of it.
  int look(const std::string& path, std::string* key, PathInfo* info,
           const Prospect** prospect = nullptr);
  // The key a replace of (or a read through) a path lands on.
  const std::string& reached_key(const Prospect& prospect) const;
  // 0 when the directory that holds path exists and a name can be made
  // in it, else the error making one would meet.
  int check_parent(const std::string& path);
  int take_from_disk(const std::string& path, Entry* entry);

  Entry new_file(const FileStat& like);

  NameTable<Entry> entries_;
  NameTable<Entry> known_;  // by DOS path
  unsigned long long next_identity_ = 1;
};

}  // namespace morv
