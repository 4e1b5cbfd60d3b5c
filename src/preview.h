// The preview: the job run over an overlay of the real host, so that
// nothing on the disk changes, then for each target whose text would
// change a unified diff of its text on the disk against its text after
// the run, and a summary.
#pragma once

#include <functional>
#include <vector>

#include "job.h"
#include "outcome.h"

namespace morv {

class Console;
class Host;
class HostFile;
class RunReport;

// Whether two files hold the same text as the edit commands read it, read
// side by side a line at a time.
bool same_text(HostFile& a, HostFile& b);

// Ends as the real run would end.
Outcome preview(Host& host, Console& console, const std::vector<FileBlock>& blocks,
                bool colour);

// The work that changes the targets, given the overlay to work on and the
// report that tells the preview which targets it touches (block_starts).
using PreviewedWork =
    std::function<Outcome(Host& overlay, Console& console, RunReport& report)>;

// The preview of any work on the targets, shown as the run's is.
Outcome preview_of(Host& host, Console& console, bool colour,
                   const PreviewedWork& work);

}  // namespace morv
