#include "undo.h"

#include <cerrno>
#include <memory>
#include <string>

#include "host/console.h"
#include "host/host.h"
#include "host/memory.h"
#include "messages.h"
#include "preview.h"
#include "rewrite.h"
#include "run_job.h"
#include "run_record.h"

namespace morv {

const char undo_option_help[] =
    " --undo           put the targets of the job's last run back as they\n"
    "                  were before it; with --dry-run, show what it would\n"
    "                  change.\n";

void RunReport::restored(Console& console, const std::string& target,
                         const std::string& backup) {
  console.out(format("\n %s has been put back from %s\n", {target, backup}));
}

namespace {

// A target to put back, and the bytes of the copy taken before its first
// block: read whole, so that the bytes checked are the bytes written.
struct Restore {
  const RecordedCopy* copy;
  std::string bytes;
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
bool undoable(Host& host, Console& console, const RunRecord& record,
              const std::string& format_file) {
  Checksum job;
  if (int err = job_checksum(host, format_file, &job)) {
    error_report(console, "Unable to open text file.", err);
    return false;
  }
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

// The copy a target goes back to, on its drive, byte for byte the copy
// the run made.
bool take_copy(Host& host, Console& console, Restore* restore) {
  const RecordedCopy& copy = *restore->copy;
  int drive = drive_of(copy.target);
  host.set_drive(drive);
  if (host.get_drive() != drive) {
    console.out("\nError! Unable to change drive, check your path line.\n");
    drive_hint(host, console, copy.target, drive);
    return false;
  }
  std::unique_ptr<HostFile> file;
  int err = host.open_read(copy.backup, &file);
  if (err == 0) err = read_all(*file, &restore->bytes);
  if (err == ENOENT || (err == 0 && checksum_of(restore->bytes) != copy.copy)) {
    refuse(console, format("%s is no longer the copy the run made of %s; "
                        "nothing undone",
                        {copy.backup, copy.target}));
    return false;
  }
  if (err != 0) {
    error_report(console, "Unable to read file for backup.", err);
    console.out(format("Problem file: %s\n", {copy.backup}));
    return false;
  }
  return true;
}

// Every target once, from the copy of its first block; false when the
// undo is refused.
bool take_copies(Host& host, Console& console, const RunRecord& record,
                 std::vector<Restore>* restores) {
  std::vector<std::string> seen;
  for (const RecordedCopy& copy : record.copies) {
    std::string host_path;
    if (host.host_path(copy.target, &host_path) != 0) host_path = copy.target;
    bool again = false;
    for (const std::string& other : seen) again = again || other == host_path;
    if (again) continue;
    seen.push_back(host_path);
    restores->push_back({&copy, {}});
    if (!take_copy(host, console, &restores->back())) return false;
  }
  return true;
}

// Writes the copy's bytes as they are.
class CopyPass : public Pass {
 public:
  explicit CopyPass(const std::string& bytes) : bytes_(bytes) {}
  void run(TextReader&, TextWriter& temp) override { temp.write_bytes(bytes_); }
  bool writes_text() const override { return false; }

 private:
  const std::string& bytes_;
};

Outcome put_back(Host& host, Console& console, const Restore& restore, RunReport& report) {
  const RecordedCopy& copy = *restore.copy;
  host.set_drive(drive_of(copy.target));  // "temp.ffp" lies on its drive
  report.block_starts(host, copy.target);
  Checksum now;
  if (int err = file_checksum(host, copy.target, &now)) {
    filename_report(console, "Unable to read text file.", err, copy.target);
    return Outcome::failed;
  }
  // An undo ended by a crash or a failure is done again: what it put back
  // stays.
  if (now == copy.copy) {
    console.out(format("\n %s is already as it was before the run\n",
                    {copy.target}));
    return Outcome::done;
  }
  if (now != copy.left) {
    refuse(console, format("%s has changed since the run; left as it is",
                        {copy.target}));
    return Outcome::failed;
  }
  CopyPass pass(restore.bytes);
  RewriteResult result = rewrite(host, console, copy.target, pass);
  if (result != RewriteResult::replaced) return Outcome::failed;
  report.restored(console, copy.target, copy.backup);
  return Outcome::done;
}

Outcome undo_in_memory(Host& host, Console& console, const std::string& format_file,
                       RunReport& report) {
  lock_run(host, console, "c:\\dos\\backup");
  RunRecord record;
  std::vector<Restore> restores;
  if (!read_record(host, console, &record) || !undoable(host, console, record, format_file) ||
      !take_copies(host, console, record, &restores))
    return Outcome::fatal;
  Outcome undo = Outcome::done;
  for (const Restore& restore : restores)
    undo = worst(undo, put_back(host, console, restore, report));
  // An undo that left a target out may be made again once it is mended.
  if (undo != Outcome::done) return undo;
  record.undone = true;
  return write_record(host, console, record) ? undo : Outcome::failed;
}

}  // namespace

// The undo holds the copies in memory: one too large for it ends the undo,
// most often before anything is written.
Outcome undo(Host& host, Console& console, const std::string& format_file,
             RunReport& report) {
  Outcome undo = Outcome::fatal;
  if (!run_or_fail(
          [&] { undo = undo_in_memory(host, console, format_file, report); })) {
    error_report(console, "Unable to read file for backup.", ENOMEM);
    return Outcome::fatal;
  }
  return undo;
}

Outcome undo_job(Host& host, Console& console, const std::string& format_file,
                 bool preview, bool colour) {
  if (!preview) {
    RunReport report;
    return undo(host, console, format_file, report);
  }
  return preview_of(host, console, colour,
                    [&](Host& overlay, Console& run_console, RunReport& report) {
                      return undo(overlay, run_console, format_file, report);
                    });
}

}  // namespace morv
