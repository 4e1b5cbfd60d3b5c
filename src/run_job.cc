#include "run_job.h"

#include <cerrno>
#include <string>

#include "backup.h"
#include "block_rewrite.h"
#include "edit_line.h"
#include "edits/edit_kinds.h"
#include "host/console.h"
#include "host/host.h"
#include "messages.h"

namespace morv {

// The drive named by a target's first character: 'A' or 'a' is 0. Anything
// but a letter gives a number no drive has.
int drive_of(const std::string& target) {
  int c = target.empty() ? 0 : static_cast<unsigned char>(target[0]);
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return c - 'A';
}

namespace {

// Where drives are mapped by variables, a missing one gets a hint that
// says which variable would map it.
void drive_hint(Host& host, Console& console, const std::string& target,
                int drive) {
  if (!host.maps_drives()) return;
  std::string missing = host.missing_drive_path(drive);
  if (drive >= 0 && drive < 26 && !missing.empty()) {
    std::string letter(1, static_cast<char>('A' + drive));
    console.err(format("morv: drive %s: of %s is not mapped: MORV_DRIVE_%s names %s, "
                       "which does not exist\n",
                       {letter, target, letter, missing}));
  } else if (drive >= 0 && drive < 26) {
    std::string letter(1, static_cast<char>('A' + drive));
    console.err(format("morv: drive %s: of %s is not mapped; set MORV_DRIVE_%s "
                    "to its directory\n",
                    {letter, target, letter}));
  } else {
    console.err(format("morv: %s does not begin with a drive letter, as in "
                    "c:\\config.sys\n",
                    {target}));
  }
}

}  // namespace

bool select_drive(Host& host, Console& console, const std::string& target) {
  int drive = drive_of(target);
  host.set_drive(drive);
  if (host.get_drive() == drive) return true;
  console.out("\nError! Unable to change drive, check your path line.\n");
  drive_hint(host, console, target, drive);
  return false;
}

size_t first_unusable_drive(Host& host, const std::vector<FileBlock>& blocks, int* err) {
  for (size_t x = 0; x < blocks.size(); ++x) {
    int drive = drive_of(blocks[x].target);
    *err = 0;
    if ((*err = host.drive_error(drive)) != 0) return x;
  }
  return blocks.size();
}

// One run at a time edits through a backup directory: two runs never
// interleave their edits of the same targets nor write the same copy.
void lock_run(Host& host, Console& console, const std::string& dir) {
  if (host.lock_run(dir, false) != busy_error) return;
  console.err("Waiting for another run of morv to finish...\n");
  host.lock_run(dir, true);
}

namespace {

Outcome run_edit_line(Host& host, Console& console, const std::string& target,
                      const EditLine& edit) {
  return visit_edit_kind(edit, [&](auto kind) {
    return kind.run_alone(host, console, target, edit);
  });
}

}  // namespace

void RunReport::backed_up(Console& console, const std::string& target,
                          const std::string& backup) {
  console.out(format("\n %s has been backed up to %s\n", {target, backup}));
}

Outcome run_edit_lines(Host& host, Console& console, const std::string& target,
                       const std::vector<EditLine>& edits, RunReport& report) {
  Outcome run = Outcome::done;
  for (const EditLine& edit : edits) {
    report.edit_line_starts(host, target);
    Outcome line = run_edit_line(host, console, target, edit);
    report.edit_line_ran(host, target, line);
    run = worst(run, line);
    if (run == Outcome::fatal) break;
  }
  return run;
}

Outcome run_job(Host& host, Console& console, const std::vector<FileBlock>& blocks,
                RunReport& report, Rewrites rewrites) {
  // A drive the run cannot use is found before anything is made, so that
  // no block before its own is edited: its block is reported as the run
  // would meet it.
  int unusable = 0;
  size_t refused = first_unusable_drive(host, blocks, &unusable);
  if (refused < blocks.size()) {
    const std::string& target = blocks[refused].target;
    for (size_t x = 0; x < refused; ++x) report.block_passed_over();
    if (!select_drive(host, console, target)) return Outcome::fatal;
    if (unusable != 0) {
      report.block_starts(host, target);
      backup_refused(console, target, unusable);
      return Outcome::fatal;
    }
  }
  // An existing directory is fine. Without the directory there is no lock
  // either; the first backup copy then reports why it could not be made
  // (a missing c:\dos is its own "No such file or directory").
  int dir_error = host.make_dir(backup_dir);
  if (dir_error == EEXIST) dir_error = 0;
  lock_run(host, console, backup_dir);
  Outcome run = Outcome::done;
  for (size_t x = 0; x < blocks.size(); ++x) {
    const std::string& target = blocks[x].target;
    const std::vector<EditLine>& edits = blocks[x].edit_lines;
    if (!select_drive(host, console, target)) return Outcome::fatal;
    report.block_starts(host, target);
    std::string backup = backup_name(x);
    if (!backup_copy(host, console, target, backup, dir_error)) return Outcome::fatal;
    report.backed_up(console, target, backup);
    Outcome block;
    if (rewrites == Rewrites::per_edit_line ||
        !rewrite_block(host, console, target, edits, &block))
      block = run_edit_lines(host, console, target, edits, report);
    report.block_ends(host, target);
    run = worst(run, block);
    if (run == Outcome::fatal) return run;
  }
  return run;
}

}  // namespace morv
