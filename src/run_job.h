// The run over the blocks: for each one, select its target's drive, back
// the target up and run its edit lines in order.
#pragma once

#include <string>
#include <vector>

#include "edit_line.h"
#include "job.h"
#include "outcome.h"

namespace morv {

class Host;

// What the run tells besides its error reports. A run reports each backup
// copy once it is complete; a preview, which makes none on the disk,
// overrides that and watches the blocks and edit lines instead.
class RunReport {
 public:
  virtual ~RunReport() = default;
  // The block's drive is selected; nothing of the block has run yet.
  virtual void block_starts(Host& /*host*/, const std::string& /*target*/) {}
  virtual void backed_up(Host& host, const std::string& target,
                         const std::string& backup);
  virtual void edit_line_starts(Host& /*host*/, const std::string& /*target*/) {}
  virtual void edit_line_ran(Host& /*host*/, const std::string& /*target*/,
                             Outcome /*outcome*/) {}
  // A report that watches each edit line has the edit lines of a block run
  // one by one; otherwise a block of them is written once where it can be.
  virtual bool watches_edit_lines() const { return false; }
};

// The raw edit lines of blocks are consumed (parsed first, then released).
Outcome run_job(Host& host, std::vector<FileBlock>* blocks, RunReport& report);

// The edit lines of one block, each its own rewrite of target: the way that
// reports every failure, and the reference for a block written once.
Outcome run_edit_lines(Host& host, const std::string& target,
                       const std::vector<EditLine>& edits, RunReport& report);

}  // namespace morv
