// The one way the program writes a file in place of another: "temp.ffp"
// over a target, "backupN.$$$" over "backupN", "backup.$$$" over the run
// record. The new file is always a file of its own making (the host
// creates it new, never through a link, never a file that was there
// emptied and reused); it is written, synced, closed, renamed over the
// place in one step, and the name is made durable. What differs between
// the writers - what a failed rename leaves, whether a link at the place
// is followed, what else is synced - is told by ReplaceRules, and the
// step that failed by ReplaceStep, so that each writer words its own
// report.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace morv {

struct ReplaceRules {
  // How the host makes the new file (a "temp.ffp" is locked, see WriteMode).
  WriteMode mode = WriteMode::new_file;
  // The place is a target: a link there stays a link and the file it
  // names is replaced. Otherwise a link at the place is only a name, and
  // the rename replaces the link itself.
  LinkAtPlace link = LinkAtPlace::replaced;
  // A rename that fails leaves the complete new file under its name (the
  // edit of a line stays in "temp.ffp"); otherwise it is removed.
  bool keep_after_failed_rename = false;
  // A directory whose own name is made durable too after the rename (the
  // backup directory, which the run may have just made), or "".
  std::string also_sync;
};

enum class ReplaceStep {
  none,      // nothing failed
  open,      // the new file could not be made: nothing happened
  write,     // a write, the sync or the close failed: the new file is gone
  rename,    // the place is unchanged; the new file as the rules say
  sync_dir,  // replaced, but the name could not be made durable
};

class FileReplacement {
 public:
  FileReplacement(Host& host, std::string path, ReplaceRules rules)
      : host_(host), path_(std::move(path)), rules_(std::move(rules)) {}
  // A replacement neither committed nor abandoned removes its file.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Makes the new file at path, standing in for like (its permissions).
  int open(const FileStat& like);
  HostFile& file() { return *file_; }
  const std::string& path() const { return path_; }

  // Given what writing the file met (the caller's own buffered writes),
  // syncs and closes it, renames it over place and makes the name durable.
  // 0 when all went well; otherwise the error, with failed_step() telling
  // where it failed. After a failure before the rename the file is gone.
  int commit(const std::string& place, int write_error = 0);
  // Removes the new file, written or not.
  void abandon();

  ReplaceStep failed_step() const { return failed_; }

 private:
  int fail(ReplaceStep step, int err);

  Host& host_;
  const std::string path_;
  const ReplaceRules rules_;
  std::unique_ptr<HostFile> file_;
  bool made_ = false;  // the file exists and is still this replacement's
  ReplaceStep failed_ = ReplaceStep::none;
};

}  // namespace morv
