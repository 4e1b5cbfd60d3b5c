// The per-file pass: for each file block, select its drive, back the target
// up and run its edit lines in order.
#pragma once

#include "outcome.h"

namespace morv {

class Host;
struct JobTable;

Outcome file_arrange(Host& host, const JobTable& table);

}  // namespace morv
