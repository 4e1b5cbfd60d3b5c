/*
 * Carries one target's text through a pass into "temp.ffp", then renames that over the target.
 * Both open files are members, so run, close_source and discard_temp work on the same pair.
 * Failures are reported where they occur and returned as a CycleResult, which outcome_of maps to
 * an Outcome.
 */
#include "rewrite_cycle.h"

#include "host.h"
#include "job_table.h"
#include "messages.h"
#include "text_stream.h"

namespace morv {

namespace {
const char temp_name[] = "temp.ffp";
}  // namespace

Outcome outcome_of(CycleResult result) {
  switch (result) {
    case CycleResult::replaced:
      return Outcome::done;
    case CycleResult::fatal:
      return Outcome::fatal;
    // no_temp, io_error and rename_error end up here; only a target that cannot be opened is
    // fatal.
    default:
      return Outcome::failed;
  }
}

int delete_file(Host& host, const std::string& filename) {
  return host.remove_file(filename);
}

RewriteCycle::RewriteCycle(Host& host, const JobTable& table)
    : host_(host), table_(table) {}

RewriteCycle::~RewriteCycle() = default;

void RewriteCycle::close_source() {
  if (fpSrc) fpSrc->close();
  fpSrc.reset();
}

// Removes "temp.ffp" while its lock is still held, so that a run waiting
// for it never takes up a half-written file.
void RewriteCycle::discard_temp() {
  fpDest->close();
  delete_file(host_, temp_name);
  fpDest.reset();
}

CycleResult RewriteCycle::run(int x, const Pass& pass) {
  const std::string& target = table_.filelist[x][0];
  // A run that ended in no_temp leaves its source open; it is released before the next open.
  close_source();
  if (int err = host_.open_read(target, &fpSrc)) {
    fpSrc.reset();
    error_report(host_, "Unable to open text file.", err);
    host_.out(format("\nFilename - %s\n", {target}));
    return CycleResult::fatal;
  }
  int err = host_.open_write(temp_name, fpSrc->stat(), true, &fpDest);
  if (err != 0) {
    fpDest.reset();
    if (err == same_file_error)
      error_report(host_, "Unable to open temp file.",
                   "temp.ffp is the file being edited");
    else
      error_report(host_, "Unable to open temp file.", err);
    host_.out(format("\nFilename - %s\n", {temp_name}));
    return CycleResult::no_temp;
  }

  TextReader in(*fpSrc);
  TextWriter out(*fpDest);
  std::string sBuf;
  while (out.error() == 0 && in.read_line(sBuf)) pass.line(sBuf, out);
  // A read error skips end, so nothing is added after a cut-off text. end may be empty, line may
  // not.
  if (in.error() == 0 && pass.end) pass.end(out);

  // The first error stops the chain, and the sync comes before the rename, so unsynced text never
  // replaces the target.
  int write_err = out.flush();
  if (write_err == 0) write_err = fpDest->sync();
  if (write_err == 0) write_err = fpDest->close();
  int read_err = in.error();
  close_source();
  if (read_err != 0 || write_err != 0) {
    discard_temp();
    // When both sides failed, only the read error is reported.
    if (read_err != 0) {
      error_report(host_, "Unable to read text file.", read_err);
      host_.out(format("\nFilename - %s\n", {target}));
    } else {
      error_report(host_, "Unable to write temp file.", write_err);
      host_.out(format("\nFilename - %s\n", {temp_name}));
    }
    return CycleResult::io_error;
  }

  err = host_.replace_file(temp_name, target);
  // Dropped only after the rename, since the lock lasts as long as the object.
  fpDest.reset();
  if (err != 0) {
    error_report(host_, "Rename Error!", err);
    host_.out(format("Unable to rename 'temp.ffp' to %s\n", {target}));
    return CycleResult::rename_error;
  }
  return CycleResult::replaced;
}

}  // namespace morv
