// An in-memory DOS beneath the DOS host's service calls (host/dos/dos_calls.h),
// so that the DOS host's own logic runs in unit tests on any machine: what
// it checks before it deletes, and in which order it calls DOS.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morv::fake_dos {

struct Entry {
  std::string data;
  uint16_t attributes = 0;
  bool device = false;
  bool console = false;  // a device that is the screen and keyboard
};

// Keyed by the fully qualified name in capitals, as in "C:\DOS\T.TXT".
extern std::map<std::string, Entry> entries;
// Every delete and rename, as "delete C:\T.TXT" or "rename A -> B".
extern std::vector<std::string> log;
// Bytes a write may still put on the disk before it writes short.
extern size_t disk_free;
// When n, the n-th delete or rename from now fails with EIO, as a call
// whose critical error is answered Fail does, and changes nothing; it is
// logged as "failed delete C:\T.TXT" or "failed rename A -> B".
extern int fail_countdown;

// Drive C current, at its root, with only the root directories of C and D.
void reset();

// A standard handle (0 to 4) open on the entry of that name, as a batch
// file's redirection or the console device leaves it.
void redirect(uint16_t handle, const std::string& name);

}  // namespace morv::fake_dos
