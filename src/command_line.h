// The command line: the help pages, the banner and the run sequence.
#pragma once

#include <string>
#include <vector>

#include "outcome.h"

namespace morv {

class Console;
class Host;

// Exit statuses.
constexpr int exit_ok = 0;        // every edit line took effect; help asked for
constexpr int exit_fatal = 1;     // the run was ended by an error; a wrong command line
constexpr int exit_failures = 2;  // the run went on past failed edit lines
constexpr int exit_lock_timeout = 3;  // --lock-wait: another run held the lock so long

// The exit status of a run that ended so.
inline int exit_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::done:
      return exit_ok;
    case Outcome::failed:
      return exit_failures;
    case Outcome::fatal:
      break;
  }
  return exit_fatal;
}

// The three help pages.
void help(Console& console);
// What follows them when help is asked for: the options, the drive
// variables where the host maps drives, the exit statuses.
void help_options(Host& host, Console& console);

// Runs the program on the words of its command line after its name, over
// the files of host and reporting to console, and returns the exit status.
int morv_main(Host& host, Console& console,
              const std::vector<std::string>& args);

}  // namespace morv
