// The preview: the job run over an overlay of the real host, so that
// nothing on the disk changes, then for each target whose text would
// change a unified diff of its text on the disk against its text after
// the run, and a summary.
#pragma once

#include <vector>

#include "job.h"
#include "outcome.h"

namespace morv {

class Host;

// Ends as the real run would end.
Outcome preview(Host& host, const std::vector<FileBlock>& blocks,
                bool colour);

}  // namespace morv
