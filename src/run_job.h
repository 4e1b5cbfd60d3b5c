// The run over the blocks: for each one, select its target's drive, back
// the target up and run its edit lines in order.
#pragma once

#include <string>
#include <vector>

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
};

Outcome run_job(Host& host, const std::vector<FileBlock>& blocks,
                RunReport& report);

}  // namespace morv
