#include "undo.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "backup.h"
#include "host/console.h"
#include "host/host.h"
#include "host/memory.h"
#include "messages.h"
#include "preview.h"
#include "rewrite.h"
#include "run_job.h"
#include "run_record.h"

namespace morv {

const bool undo_built_in = true;

const char undo_option_help[] =
    " --undo           put the targets of the job's last run back as they\n"
    "                  were before it; with --dry-run, show what it would\n"
    "                  change.\n";

namespace {

// What an undo tells as it puts each target back.
class UndoReport : public RunReport {
 public:
  void restored(Console& console, const std::string& target,
                const std::string& backup) override {
    console.out(format("\n %s has been put back from %s\n", {target, backup}));
  }
};

void refuse(Console& console, const std::string& why) {
  console.err("morv: " + why + "\n");
}

bool read_record(Host& host, Console& console, RunRecord* record) {
  std::unique_ptr<HostFile> file;
  std::string text;
  int err = host.open_read(run_record_path, &file);
  if (err == ENOENT) {
    refuse(console, format("nothing to undo: no run is recorded in %s",
                        {run_record_path}));
    return false;
  }
  if (err == 0) err = read_all(*file, &text);
  if (err != 0) {
    filename_report(console, "Unable to read run record.", err, run_record_path);
    return false;
  }
  if (!parse_record(text, record)) {
    refuse(console, format("%s is not a record of a run; nothing undone",
                        {run_record_path}));
    return false;
  }
  return true;
}

// A record the job may be undone by: this job's, not undone yet.
bool undoable(Console& console, const RunRecord& record, const Checksum& job) {
  if (record.job != job) {
    refuse(console, format("the last run recorded in %s was of another job; "
                        "nothing undone",
                        {run_record_path}));
    return false;
  }
  if (record.undone) {
    refuse(console, "nothing to undo: the last run of this job has been undone");
    return false;
  }
  return true;
}

// Two names of a drive's files are one when they differ only in the case
// of a to z.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A file the run touched, one per identity on the host whatever the names
// it was reached by: what it holds now, as the undo's steps taken so far
// would leave it, and what the run (and those steps) left in it.
struct File {
  std::string key;   // its identity
  std::string path;  // the first name it was reached by, from its drive's root
  bool summed = false;
  int err = 0;  // of reading it
  Checksum now, left;
  bool left_alone = false;
};

class Files {
 public:
  explicit Files(Host& host) : host_(host) {}

  // The file path reaches now.
  size_t at(const std::string& path) {
    std::string key = identity(path);
    for (size_t i = 0; i < files_.size(); ++i)
      if (files_[i].key == key) return i;
    files_.emplace_back();
    files_.back().key = key;
    files_.back().path = path;
    return files_.size() - 1;
  }
  File& operator[](size_t i) { return files_[i]; }
  // What file i holds now, summed once.
  File& summed(size_t i) {
    File& f = files_[i];
    if (!f.summed) f.err = file_checksum(host_, f.path, &f.now);
    f.summed = true;
    return f;
  }

 private:
  // The device and file number of a file; for anything else, or a host
  // that has none, its host name.
  std::string identity(const std::string& path) {
    PathInfo info;
    if (host_.inspect(path, &info) == 0 && info.reaches == PathInfo::file &&
        (info.stat.dev != 0 || info.stat.ino != 0))
      return "file " + std::to_string(info.stat.dev) + " " +
             std::to_string(info.stat.ino);
    std::string name;
    if (host_.host_path(path, &name) != 0) name = path;
    return "name " + name;
  }

  Host& host_;
  std::vector<File> files_;
};

// What the undo does with one block, the blocks taken last first.
struct Step {
  enum Kind { put_back, already_back, changed, unreadable };
  size_t block;
  Kind kind;
  int err;
};

// The steps that take the run back, worked out before anything is written.
class Plan {
 public:
  Plan(Host& host, Console& console, const RunRecord& record,
       const std::vector<FileBlock>& blocks)
      : host_(host), console_(console), record_(record), blocks_(blocks),
        files_(host) {}

  // False when the undo is refused; then nothing has been written.
  bool make(std::vector<Step>* steps) {
    if (!resolve()) return false;
    for (size_t k = 0; k < record_.copies.size(); ++k) {
      files_[copy_[k]].left = record_.copies[k].copy;
      files_[target_[k]].left = record_.copies[k].left;
    }
    for (size_t k = record_.copies.size(); k-- > 0;) {
      if (files_[target_[k]].left_alone || superseded(k)) continue;
      if (!copy_holds(k)) return false;
      steps->push_back(step(k));
    }
    return true;
  }

 private:
  // Each header as the run resolved it at its block: the file the record
  // names for it.
  bool resolve() {
    const std::vector<RecordedCopy>& copies = record_.copies;
    for (size_t k = 0; k < copies.size(); ++k) {
      std::string full;
      if (k < blocks_.size() && !select_drive(host_, console_, blocks_[k].target))
        return false;
      if (k >= blocks_.size() || host_.full_path(blocks_[k].target, &full) != 0 ||
          !same_name(full, copies[k].target)) {
        refuse(console_, format("%s names %s, which is not a file of this job; "
                             "nothing undone",
                             {run_record_path, copies[k].target}));
        return false;
      }
      target_.push_back(files_.at(full));
      copy_.push_back(files_.at(backup_name(k)));
    }
    return true;
  }

  // A block whose file an earlier block names too, with no block between
  // them whose copy is that file: putting back the earlier block's copy is
  // enough.
  bool superseded(size_t k) const {
    for (size_t j = k; j-- > 0;) {
      if (target_[j] == target_[k]) return true;
      if (copy_[j] == target_[k]) return false;
    }
    return false;
  }

  // The copy of block k holds what the run made it hold.
  bool copy_holds(size_t k) {
    File& copy = files_.summed(copy_[k]);
    if (copy.err == 0 && copy.now == record_.copies[k].copy) return true;
    if (copy.err != 0 && copy.err != ENOENT) {
      error_report(console_, "Unable to read file for backup.", copy.err);
      console_.out(format("Problem file: %s\n", {backup_name(k)}));
      return false;
    }
    refuse(console_, format("%s is no longer the copy the run made of %s; "
                         "nothing undone",
                         {backup_name(k), blocks_[k].target}));
    return false;
  }

  Step step(size_t k) {
    File& file = files_.summed(target_[k]);
    const Checksum& before = record_.copies[k].copy;
    if (file.err != 0) {
      file.left_alone = true;
      return {k, Step::unreadable, file.err};
    }
    // An undo ended by a crash or a failure is done again: what it put
    // back stays.
    if (file.now == before) {
      file.left = before;
      return {k, Step::already_back, 0};
    }
    if (file.now != file.left) {
      file.left_alone = true;
      return {k, Step::changed, 0};
    }
    file.now = file.left = before;
    return {k, Step::put_back, 0};
  }

  Host& host_;
  Console& console_;
  const RunRecord& record_;
  const std::vector<FileBlock>& blocks_;
  Files files_;
  std::vector<size_t> target_, copy_;  // the files of each block
};

// Writes the bytes of a backup copy as they are, a block at a time, and
// gives the rewrite up where they cannot be read or are not the bytes the
// run made.
class CopyPass : public Pass {
 public:
  CopyPass(HostFile& copy, const Checksum& made) : copy_(copy), made_(made) {}
  void run(TextReader&, TextWriter& temp) override {
    std::vector<char> buf(file_block_size());
    Checksum sum;
    long n = 0;
    while (temp.error() == 0 && (n = copy_.read(buf.data(), buf.size(), &err)) > 0) {
      sum.add(buf.data(), static_cast<size_t>(n));
      temp.write_bytes(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    if (n == 0 && temp.error() == 0 && sum != made_) changed = true;
  }
  bool given_up() const override { return err != 0 || changed; }
  bool writes_text() const override { return false; }
  int err = 0;
  bool changed = false;

 private:
  HostFile& copy_;
  const Checksum& made_;
};

Outcome put_back(Host& host, Console& console, const RecordedCopy& recorded,
                 const std::string& target, size_t block, RunReport& report) {
  const std::string backup = backup_name(block);
  std::unique_ptr<HostFile> file;
  RewriteResult result = RewriteResult::given_up;
  int err = host.open_read(backup, &file);
  bool changed = err == ENOENT;
  if (err == 0) {
    CopyPass pass(*file, recorded.copy);
    result = rewrite(host, console, target, pass);
    file->close();
    err = pass.err;
    changed = pass.changed;
  }
  if (changed) {
    refuse(console, format("%s is no longer the copy the run made of %s; "
                        "left as it is",
                        {backup, target}));
    return Outcome::failed;
  }
  if (err != 0) {
    error_report(console, "Unable to read file for backup.", err);
    console.out(format("Problem file: %s\n", {backup}));
    return Outcome::failed;
  }
  if (result != RewriteResult::replaced) return Outcome::failed;
  report.restored(console, target, backup);
  return Outcome::done;
}

Outcome take_back(Host& host, Console& console, const RunRecord& record,
                  const std::vector<FileBlock>& blocks, const Step& step,
                  RunReport& report) {
  const std::string& target = blocks[step.block].target;
  host.set_drive(drive_of(target));  // "temp.ffp" lies on its drive
  report.block_starts(host, target);
  switch (step.kind) {
    case Step::unreadable:
      filename_report(console, "Unable to read text file.", step.err, target);
      return Outcome::failed;
    case Step::already_back:
      console.out(format("\n %s is already as it was before the run\n", {target}));
      return Outcome::done;
    case Step::changed:
      refuse(console, format("%s has changed since the run; left as it is", {target}));
      return Outcome::failed;
    case Step::put_back:
      break;
  }
  return put_back(host, console, record.copies[step.block], target, step.block,
                  report);
}

Outcome undo_locked(Host& host, Console& console, const Checksum& job,
                    const std::vector<FileBlock>& blocks, RunReport& report) {
  lock_run(host, console, backup_dir);
  RunRecord record;
  std::vector<Step> steps;
  if (!read_record(host, console, &record) || !undoable(console, record, job) ||
      !Plan(host, console, record, blocks).make(&steps))
    return Outcome::fatal;
  Outcome undo = Outcome::done;
  for (const Step& step : steps)
    undo = worst(undo, take_back(host, console, record, blocks, step, report));
  // An undo that left a file out may be made again once it is mended.
  if (undo != Outcome::done) return undo;
  record.undone = true;
  return write_record(host, console, record) ? undo : Outcome::failed;
}

}  // namespace

Outcome undo(Host& host, Console& console, const Checksum& job,
             const std::vector<FileBlock>& blocks, RunReport& report) {
  Outcome undo = Outcome::fatal;
  if (!run_or_fail([&] { undo = undo_locked(host, console, job, blocks, report); })) {
    error_report(console, "Unable to read file for backup.", ENOMEM);
    return Outcome::fatal;
  }
  return undo;
}

Outcome undo_job(Host& host, Console& console, const Checksum& job,
                 const std::vector<FileBlock>& blocks, bool preview, bool colour) {
  if (!preview) {
    UndoReport report;
    return undo(host, console, job, blocks, report);
  }
  return preview_of(host, console, colour,
                    [&](Host& overlay, Console& run_console, RunReport& report) {
                      return undo(overlay, run_console, job, blocks, report);
                    });
}

}  // namespace morv
