// The run over the blocks: for each one, select its target's drive, back
// the target up and run its edit lines in order.
#pragma once

#include <string>
#include <vector>

#include "edit_line.h"
#include "job.h"
#include "outcome.h"

namespace morv {

class Console;
class Host;

// What the run tells besides its error reports. A run reports each backup
// copy once it is complete; a preview, which makes none on the disk,
// overrides that and watches the blocks and edit lines instead.
class RunReport {
 public:
  virtual ~RunReport() = default;
  // The block's drive is selected; nothing of the block has run yet.
  // A block the run never reaches, as a later block's drive is refused
  // before the run begins (first_unusable_drive), is passed over instead.
  virtual void block_passed_over() {}
  virtual void block_starts(Host& /*host*/, const std::string& /*target*/) {}
  virtual void backed_up(Console& console, const std::string& target,
                         const std::string& backup);
  // An undo has put target back from its backup copy (the undo tells it:
  // undo.cc).
  virtual void restored(Console& /*console*/, const std::string& /*target*/,
                        const std::string& /*backup*/) {}
  // The block's edit lines have run, and its drive is still the current
  // one.
  virtual void block_ends(Host& /*host*/, const std::string& /*target*/) {}
  // Told only of edit lines that run one by one (see Rewrites).
  virtual void edit_line_starts(Host& /*host*/, const std::string& /*target*/) {}
  virtual void edit_line_ran(Host& /*host*/, const std::string& /*target*/,
                             Outcome /*outcome*/) {}
};

// How the edit lines of a block rewrite its target.
enum class Rewrites {
  // Once for the whole block where it can be; one by one where it cannot.
  per_block,
  // Each edit line its own rewrite: what a caller that watches every edit
  // line asks for.
  per_edit_line,
};

Outcome run_job(Host& host, Console& console, const std::vector<FileBlock>& blocks,
                RunReport& report, Rewrites rewrites = Rewrites::per_block);

// The drive a target's first character names: 'A' or 'a' is 0; anything
// but a letter gives a number no drive has.
int drive_of(const std::string& target);
// Makes the drive a target's first character names the current one; where
// there is no such drive, says so (with a hint where drives are mapped by
// variables) and returns false.
bool select_drive(Host& host, Console& console, const std::string& target);
// The first block whose drive the run cannot use (see Host::drive_error:
// an image that is refused), asked of every block before the run changes
// anything; blocks.size() when there is none. *err is the drive's error.
size_t first_unusable_drive(Host& host, const std::vector<FileBlock>& blocks, int* err);
// Waits, saying so, while another run holds the lock of dir.
void lock_run(Host& host, Console& console, const std::string& dir);

// The edit lines of one block, each its own rewrite of target: the way that
// reports every failure, and the reference for a block written once.
Outcome run_edit_lines(Host& host, Console& console, const std::string& target,
                       const std::vector<EditLine>& edits, RunReport& report);

}  // namespace morv
