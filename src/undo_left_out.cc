// MORV.EXE has no room for the run record and the undo: a run keeps no
// record, and an undo is refused before anything is touched.
#include "host/host.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

// MORV.EXE's help tells of no --undo.
const char undo_option_help[] = "";

Outcome recorded_run(Host& host, const std::string&,
                     const std::vector<FileBlock>& blocks) {
  RunReport report;
  return run_job(host, blocks, report);
}

Outcome undo(Host& host, const std::string&, RunReport&) {
  host.err("morv: this build of morv has no --undo\n");
  return Outcome::fatal;
}

Outcome preview_undo(Host& host, const std::string& format_file,
                     bool) {
  RunReport report;
  return undo(host, format_file, report);
}

}  // namespace morv
