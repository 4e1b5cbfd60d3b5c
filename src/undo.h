// The undo: every file the job's last run changed put back as it was
// before that run, from the backup copies and the record the run kept
// beside them (run_record.h).
#pragma once

#include <string>
#include <vector>

#include "job.h"
#include "outcome.h"

namespace morv {

class Console;
class Host;
class RunReport;
struct Checksum;

// The job is the format file's, loaded (and so found sound) already, with
// the sum of its bytes. Refuses, with nothing touched (fatal), a record of
// another job, one already undone, one that names a file the job's headers
// do not resolve to now, or one whose backup copies are no longer those
// the run made. A file that is not as the run left it is reported and left
// alone (failed); the others are put back, each by a rewrite, the blocks
// taken back last first.
Outcome undo(Host& host, Console& console, const Checksum& job,
             const std::vector<FileBlock>& blocks, RunReport& report);

// Whether the program has the undo. A build without it links
// undo_left_out.cc in the place of the undo's sources (sources.cmake): its
// --undo is a wrong command line, and its help tells of none.
extern const bool undo_built_in;
// The line of help that tells of --undo: none where it is left out.
extern const char undo_option_help[];

// The undo the command line asks for: done, or with preview only shown,
// as a preview shows a run (nothing written).
Outcome undo_job(Host& host, Console& console, const Checksum& job,
                 const std::vector<FileBlock>& blocks, bool preview, bool colour);

}  // namespace morv
