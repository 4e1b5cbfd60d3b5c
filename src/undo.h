// The undo: every target of the job's last run put back as it was before
// that run, from the backup copies and the record the run kept beside
// them (run_record.h).
#pragma once

#include <vector>

#include "job.h"
#include "outcome.h"

namespace morv {

class Host;
class RunReport;

// Refuses, with nothing touched (fatal), a record of another job, one
// already undone, or one whose backup copies are no longer those the run
// made. A target that is not as the run left it is reported and left
// alone (failed); the others are put back, each by a rewrite.
Outcome undo(Host& host, const std::vector<FileBlock>& blocks,
             RunReport& report);

// What the undo would change, as a preview shows a run: nothing written.
Outcome preview_undo(Host& host, const std::vector<FileBlock>& blocks,
                     bool colour);

}  // namespace morv
