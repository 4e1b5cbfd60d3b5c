// MORV.EXE has no room for the run record and the undo: a run keeps no
// record, and an undo is refused before anything is touched.
#include "host/host.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

Outcome recorded_run(Host& host, std::vector<FileBlock>* blocks) {
  RunReport report;
  return run_job(host, blocks, report);
}

Outcome undo(Host& host, const std::vector<FileBlock>&, RunReport&) {
  host.err("morv: this build of morv has no --undo\n");
  return Outcome::fatal;
}

Outcome preview_undo(Host& host, const std::vector<FileBlock>& blocks,
                     bool) {
  RunReport report;
  return undo(host, blocks, report);
}

}  // namespace morv
