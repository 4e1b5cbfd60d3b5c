// What a build without room for the run record and the undo links in their
// place (MORV.EXE: dos/CMakeLists.txt): a run keeps no record, and the
// command line takes no --undo.
#include "host/host.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

const bool undo_built_in = false;
// Its help tells of no --undo.
const char undo_option_help[] = "";

// Never asked for: without the undo, --undo is a wrong command line.
Outcome undo_job(Host&, Console&, const std::string&, bool, bool) { return Outcome::fatal; }

Outcome recorded_run(Host& host, Console& console, const std::string&,
                     const std::vector<FileBlock>& blocks) {
  RunReport report;
  return run_job(host, console, blocks, report);
}

}  // namespace morv
