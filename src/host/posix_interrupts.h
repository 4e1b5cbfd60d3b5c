// An interrupt never leaves a partial file behind. The POSIX host records
// here each file it writes in the making ("temp.ffp", a backup copy's
// "backupN.$$$") from its creation until it is renamed into place or
// removed. On SIGINT, SIGTERM or SIGHUP the handler removes those files
// and then lets the signal's default action end the program, as the
// signal ends any program; the run lock goes with the process.
#pragma once

#include <signal.h>

#include <string>

namespace morv::interrupts {

// Installs the handler for each of the signals that is not ignored (a run
// started by nohup keeps ignoring SIGHUP).
void install();

// While one lives, the signals wait: a file and its record change together
// (a file created and not yet recorded, or renamed and still recorded,
// would be left behind or removed from its new place).
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t saved_;
};

// Inside a Hold, lets the signals through while one lives: a wait for
// another run must stay interruptible.
class Allow {
 public:
  Allow();
  ~Allow();
  Allow(const Allow&) = delete;
  Allow& operator=(const Allow&) = delete;
};

// Records and forgets a file in the making, by its host path; called
// inside a Hold.
void add(const std::string& host_path);
void drop(const std::string& host_path);

}  // namespace morv::interrupts
