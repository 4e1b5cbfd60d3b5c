// The adversary of the hostile sweep (hostile_sweep.py), in the test-only
// build of the program: another user who may write the drive and plants,
// just before a chosen host call, something at each name that call uses.
//   MORV_PLANT=K:KIND:OUTSIDE  before the K-th fallible call, at each name
//                              it was given, KIND:
//     link  a symbolic link to OUTSIDE, a file outside the drive
//     fifo  a FIFO
//     dir   a directory
//     held  a file of the adversary's, held open until the run ends
//   MORV_PLANT_REPORT=FILE     receives "PATH DEV INO" for each held file
// What was at the name goes first (a directory stays: it is never a name
// the run makes). Where the program runs as root, what is planted belongs
// to nobody (uid and gid 65534), as another user's would.
#pragma once

#include <string>

#include "testing/fault_host.h"

namespace morv {

// Sets the adversary on host, as the environment asks (nothing without
// MORV_PLANT); format_file is the host path of the format file, where
// nothing is planted (a pipe there is a format file).
void set_adversary(FaultHost& host, Host& real, const std::string& format_file);

// Writes the report of what was held.
void report_adversary();

}  // namespace morv
