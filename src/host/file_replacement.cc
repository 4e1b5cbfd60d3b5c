#include "host/file_replacement.h"

namespace morv {

FileReplacement::~FileReplacement() {
  if (made_) abandon();
}

int FileReplacement::fail(ReplaceStep step, int err) {
  failed_ = step;
  return err;
}

int FileReplacement::open(const FileStat& like) {
  int err = host_.open_write(path_, like, rules_.mode, &file_);
  if (err != 0) return fail(ReplaceStep::open, err);
  made_ = true;
  return 0;
}

void FileReplacement::abandon() {
  if (file_) file_->close();
  // Removed while a lock it holds is still held.
  if (made_) host_.remove_file(path_);
  file_.reset();
  made_ = false;
}

int FileReplacement::commit(const std::string& place, int err) {
  if (err == 0) err = file_->sync();
  int closed = file_->close();
  if (err == 0) err = closed;
  if (err != 0) {
    abandon();
    return fail(ReplaceStep::write, err);
  }
  err = host_.replace_file(path_, place, rules_.link);
  file_.reset();  // its lock goes once the file has its new name
  if (err != 0) {
    if (rules_.keep_after_failed_rename)
      made_ = false;
    else
      abandon();
    return fail(ReplaceStep::rename, err);
  }
  made_ = false;
  // The new name must survive a crash, and so must the directory's own
  // name where it was just made.
  if ((err = host_.sync_dir(place)) != 0 ||
      (!rules_.also_sync.empty() && (err = host_.sync_dir(rules_.also_sync)) != 0))
    return fail(ReplaceStep::sync_dir, err);
  return 0;
}

}  // namespace morv
