// What a build without room for the run record, the undo and the options
// for programs links in their place (MORV.EXE: dos/CMakeLists.txt): a run
// keeps no record, and the command line takes no --undo, --report,
// --if-needed nor --lock-wait.
#include "command_line.h"
#include "host/host.h"
#include "reported_run.h"
#include "run_job.h"
#include "run_record.h"
#include "undo.h"

namespace morv {

const bool undo_built_in = false;
// Its help tells of no --undo.
const char undo_option_help[] = "";

// Never asked for: without the undo, --undo is a wrong command line.
Outcome undo_job(Host&, Console&, const Checksum&, const std::vector<FileBlock>&, bool,
                 bool) {
  return Outcome::fatal;
}

const bool reports_built_in = false;
const char reported_options_help[] = "";

// Never called: without the options each is a wrong command line.
bool parse_lock_wait(const std::string&, long*) { return false; }
int reported_main(Host&, Console&, const ReportedCommand&) { return exit_fatal; }

// No record, so no sum of the job.
void JobSum::add(const char*, size_t) {}
FormatBytes* JobSum::seen() { return nullptr; }

Outcome recorded_run(Host& host, Console& console, const Checksum&,
                     const std::vector<FileBlock>& blocks) {
  RunReport report;
  return run_job(host, console, blocks, report);
}

}  // namespace morv
