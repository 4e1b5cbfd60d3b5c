// MORV.EXE has no room for the run record and the undo: a run keeps no
// record, and its command line takes no --undo (MORV_NO_UNDO, set by
// dos/CMakeLists.txt, leaves it out of command_line.cc).
#include "host/host.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

// MORV.EXE's help tells of no --undo.
const char undo_option_help[] = "";

void RunReport::restored(Console&, const std::string&, const std::string&) {}

// No record, so no sum of the job.
void JobSum::add(const char*, size_t) {}
FormatBytes* JobSum::seen() { return nullptr; }

Outcome recorded_run(Host& host, Console& console, const Checksum&,
                     const std::vector<FileBlock>& blocks) {
  RunReport report;
  return run_job(host, console, blocks, report);
}

}  // namespace morv
