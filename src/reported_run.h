// The options of a run for programs that drive morv: a report of what it
// did (--report=FILE), a plan first under the run's lock that runs only
// when some file would change (--if-needed), and a bound on the wait for
// that lock (--lock-wait=SECONDS). MORV.EXE has none of them.
#pragma once

#include <string>

namespace morv {

class Console;
class Host;

struct ReportedCommand {
  std::string format_file;
  std::string report_file;  // empty: no report
  bool preview = false;
  bool colour = false;      // of a preview's diffs
  bool if_needed = false;
  long lock_wait = -1;      // seconds; below 0 no bound
};

// Whether the program has these options. A build without them links
// undo_left_out.cc in the place of their sources (sources.cmake): each is
// then a wrong command line, and the help tells of none.
extern const bool reports_built_in;
// The help lines of these options.
extern const char reported_options_help[];

// A bound on the wait for the lock in seconds, from the text after
// "--lock-wait=": false for anything but a whole number from 0 to 86400.
bool parse_lock_wait(const std::string& text, long* seconds);

// Loads the job and runs it (or previews it) as command asks, after the
// banner; returns the exit status.
int reported_main(Host& host, Console& console, const ReportedCommand& command);

}  // namespace morv
