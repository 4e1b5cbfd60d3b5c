// The run over the blocks: for each one, select its target's drive, back
// the target up and run its edit lines in order.
#pragma once

#include <vector>

#include "job.h"
#include "outcome.h"

namespace morv {

class Host;

Outcome run_job(Host& host, const std::vector<FileBlock>& blocks);

}  // namespace morv
